#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/allergies/models.hpp"
#include "atoms/catalogs/models.hpp"
#include "utils/records/json.hpp"
#include "atoms/chronic_illnesses/models.hpp"
#include "atoms/complaints/models.hpp"
#include "atoms/diagnoses/models.hpp"
#include "atoms/drugs/models.hpp"
#include "atoms/hospitals/models.hpp"
#include "atoms/medications/models.hpp"
#include "atoms/signs/models.hpp"
#include "atoms/surgeries/models.hpp"
#include "atoms/tests/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/sql.hpp"
#include "utils/types.hpp"

// The one engine behind the name catalogs. A catalog is a table of (id, name, is_deleted) rows
// that other records link to by id; each catalog differs only in its description below (which
// rows count as its uses, and how its pages report their size).
namespace quillon::catalogs {

// The rows every page holds at most; the interface's pager counts with the same number.
inline constexpr std::int32_t kPageSize = 20;

enum class PageSizeRule {
  Fixed,        // pageSize is always 20
  AtMostTotal,  // pageSize is the smaller of totalItems and 20
};

// What an entry's usage count counts: the rows of `link` whose `entry_column` holds the entry's
// id. With a `parent`, only links whose parent row (`parent_column`) exists count, and
// `distinct_parents` counts each parent once however often it links the entry.
struct UsageCount {
  Table link;
  std::string_view entry_column;
  std::optional<Table> parent;
  std::string_view parent_column;
  bool distinct_parents = false;
};

struct CatalogDescription {
  Table table;
  UsageCount usage;
  PageSizeRule page_size = PageSizeRule::Fixed;
  // A column of the catalog's own table that triggers keep equal to the usage count, with
  // indexes for the orders by count; when set, the lists read it instead of counting the links.
  std::string_view kept_count_column = {};
};

// The description of each catalog, by its record tag.
template <class Tag>
struct Described;

template <>
struct Described<AllergiesCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Allergies, {Table::PatientsAllergies, "allergy_id", Table::Patients, "patient_id"}};
};
template <>
struct Described<ChronicIllnessesCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::ChronicIllnesses,
      {Table::PatientsChronicIllnesses, "chronic_illness_id", Table::Patients, "patient_id"}};
};
template <>
struct Described<DrugsCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Drugs, {Table::PatientsDrugs, "drug_id", Table::Patients, "patient_id"}};
};
template <>
struct Described<ComplaintsCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Complaints,
      {Table::VisitsComplaints, "complaint_id", Table::Visits, "visit_id", true}};
};
template <>
struct Described<DiagnosesCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Diagnoses, {Table::VisitsDiagnoses, "diagnosis_id", Table::Visits, "visit_id", true}};
};
// Only positive findings count; a sign recorded as negative is not a use.
template <>
struct Described<SignsCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Signs, {Table::VisitsPositiveSigns, "sign_id", Table::Visits, "visit_id", true}};
};
// Every operation at the hospital, whatever its status.
template <>
struct Described<HospitalsCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Hospitals, {Table::Operations, "hospital_id", std::nullopt, ""}};
};
// Operations of the surgery whose patient exists; surgical histories are not counted.
template <>
struct Described<SurgeriesCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Surgeries,
      {Table::Operations, "surgery_id", Table::Patients, "patient_id"},
      PageSizeRule::AtMostTotal};
};
// The papers that list the test; requests in visits are not counted.
template <>
struct Described<TestsCatalog> {
  static constexpr CatalogDescription kCatalog{
      Table::Tests, {Table::PapersTests, "test_id", std::nullopt, ""}, PageSizeRule::AtMostTotal};
};

// Medications count their prescription lines in visits, every line (two lines of one visit count
// two), whatever the visit's status; premade prescription lines are not counted. The count is
// kept in medications.mentions by triggers on the lines. Its records are its own (Medication), so
// it is described by this constant rather than by a record tag.
inline constexpr CatalogDescription kMedicationsCatalog{
    Table::Medications, {Table::VisitsMedications, "medication_id", std::nullopt, ""},
    PageSizeRule::AtMostTotal, "mentions"};

// One entry as the engine reads it.
struct EntryRow {
  std::string id;
  std::string name;
};

struct EntryCountRow {
  std::string id;
  std::string name;
  std::int32_t count = 0;
};

struct EntryPage {
  std::vector<EntryCountRow> rows;
  std::int32_t total_items = 0;
};

// The orders in which a list may come. Names compare byte by byte; entries equal in the chosen
// key follow each other by id (ascending, or descending with the name descending), so that pages
// neither overlap nor skip.
enum class EntryOrder {
  Id,
  NameAscending,
  NameDescending,
  CountAscending,
  CountDescending,
};

// ---- the engine over a catalog's table; `table` must be a catalog (is_revivable_catalog)

// The live entries whose name matches `search` (SQL LIKE: "%" and "_" are wildcards, ASCII
// letters match in either case, the text is not trimmed), at most 20 of them in `order` starting
// at row (page - 1) * 20 (a page below 1 starts at the first row), each with its usage count; and
// the number of all matching live entries.
EntryPage fetch_page(db::Pool& pool, const CatalogDescription& catalog, std::string_view search,
                     std::int32_t page, EntryOrder order = EntryOrder::Id);

// Every live entry with its usage count, in `order`.
std::vector<EntryCountRow> fetch_all_live_counted(db::Pool& pool,
                                                  const CatalogDescription& catalog,
                                                  EntryOrder order);

// Every live entry, ordered by name (byte order).
std::vector<EntryRow> fetch_all_live(db::Pool& pool, Table table);

// Brings back every row named exactly `name` (live or deleted); only when there is none, inserts
// (id, name). One transaction, so overlapping creations of one name leave one row.
void create_entry(db::Pool& pool, Table table, std::string_view id, std::string_view name);

// The plain insert of a new entry, live.
void insert_entry(db::Connection& connection, Table table, std::string_view id,
                  std::string_view name);

// Renames the entry with this id, live or deleted; an unknown id changes nothing.
void rename_entry(db::Pool& pool, Table table, std::string_view id, std::string_view name);

// Marks the entry deleted; its row and its links stay. An unknown id changes nothing.
void delete_entry(db::Pool& pool, Table table, std::string_view id);

// The first row named exactly `name`, live or deleted, untouched (never revived); when none has
// the name, a new live row with a fresh UUID. The pool form looks up first and only takes the
// write lock to insert, looking again under it, so overlapping calls for one new name leave one
// row; the connection form runs inside the caller's transaction.
EntryRow find_or_create(db::Pool& pool, Table table, std::string_view name);
EntryRow find_or_create(db::Connection& connection, Table table, std::string_view name);
// find_or_create for a list of names inside the caller's transaction: the entries of the distinct
// names (compared as exact text), in the order of their first occurrence. Each name costs one
// look-up on the catalog's name index, so a list of a thousand names takes about what a few do.
std::vector<EntryRow> find_or_create_each(db::Connection& connection, Table table,
                                          const std::vector<std::string>& names);

// ---- typed forms for the commands

// The reply of a page of `catalog`, each row an Item {id, name, count}.
template <class Item>
PaginatedResponse<Item> page_reply(const CatalogDescription& catalog, EntryPage found,
                                   std::int32_t page) {
  PaginatedResponse<Item> reply;
  reply.data.reserve(found.rows.size());
  for (auto& row : found.rows) {
    reply.data.push_back({std::move(row.id), std::move(row.name), row.count});
  }
  reply.page = page;
  reply.total_items = found.total_items;
  reply.total_pages = page_count(found.total_items, kPageSize);
  reply.page_size =
      catalog.page_size == PageSizeRule::Fixed ? kPageSize : std::min(found.total_items, kPageSize);
  return reply;
}

template <class Tag>
PaginatedResponse<CatalogItem<Tag>> list_page(db::Pool& pool, std::string_view search,
                                              std::int32_t page) {
  constexpr const CatalogDescription& catalog = Described<Tag>::kCatalog;
  return page_reply<CatalogItem<Tag>>(catalog, fetch_page(pool, catalog, search, page), page);
}

template <class Tag>
std::vector<CatalogMini<Tag>> list_all(db::Pool& pool) {
  std::vector<CatalogMini<Tag>> items;
  for (auto& row : fetch_all_live(pool, Described<Tag>::kCatalog.table)) {
    items.push_back({std::move(row.id), std::move(row.name)});
  }
  return items;
}

// The live entries of `table` as the JSON text of a list of minis ([{"id","name"}...] in name
// order), written from the query's rows as they come.
std::string write_all_live_json(db::Pool& pool, Table table);

// list_all's reply written straight from the rows: the same JSON text, without the records.
template <class Tag>
records::JsonList<CatalogMini<Tag>> list_all_json(db::Pool& pool) {
  return {write_all_live_json(pool, Described<Tag>::kCatalog.table)};
}

template <class Tag>
void create(db::Pool& pool, const CatalogCreateOrUpdate<Tag>& data) {
  create_entry(pool, Described<Tag>::kCatalog.table, data.id, data.name);
}

template <class Tag>
void rename(db::Pool& pool, const CatalogCreateOrUpdate<Tag>& data) {
  rename_entry(pool, Described<Tag>::kCatalog.table, data.id, data.name);
}

template <class Tag>
void remove(db::Pool& pool, std::string_view id) {
  delete_entry(pool, Described<Tag>::kCatalog.table, id);
}

// ---- the live-item lists that other subsystems share (pickers, the station snapshot)

std::vector<AllergyMini> list_all_allergies(db::Pool& pool);
std::vector<ChronicIllnessMini> list_all_chronic_illnesses(db::Pool& pool);
std::vector<DrugMini> list_all_drugs(db::Pool& pool);
std::vector<SurgeryMini> list_all_surgeries(db::Pool& pool);
std::vector<TestMini> list_all_tests(db::Pool& pool);

}  // namespace quillon::catalogs

namespace quillon {

// Find-or-create by name, one per catalog (see catalogs::find_or_create): a deleted entry is
// found and linked as it is, never revived. The connection forms are for callers that replace a
// record's links inside their own transaction; given a list of names, they answer the entries of
// its distinct names (catalogs::find_or_create_each). The list declares the forms of each here
// and services.cpp defines them from it.
#define QUILLON_FIND_OR_CREATE_CATALOGS(X)                                      \
  X(find_or_create_allergy, AllergyMini, Table::Allergies)                      \
  X(find_or_create_chronic_illness, ChronicIllnessMini, Table::ChronicIllnesses) \
  X(find_or_create_complaint, ComplaintMini, Table::Complaints)                 \
  X(find_or_create_diagnosis, DiagnosisMini, Table::Diagnoses)                  \
  X(find_or_create_drug, DrugMini, Table::Drugs)                                \
  X(find_or_create_hospital, HospitalMini, Table::Hospitals)                    \
  X(find_or_create_sign, SignMini, Table::Signs)                                \
  X(find_or_create_surgery, SurgeryMini, Table::Surgeries)                      \
  X(find_or_create_test, TestMini, Table::Tests)                                \
  X(find_or_create_medication, MedicationCreateOrUpdate, Table::Medications)

#define QUILLON_DECLARE_FIND_OR_CREATE(function, Reference, table)    \
  Reference function(db::Pool& pool, std::string_view name);          \
  Reference function(db::Connection& connection, std::string_view name); \
  std::vector<Reference> function(db::Connection& connection, const std::vector<std::string>& names);
QUILLON_FIND_OR_CREATE_CATALOGS(QUILLON_DECLARE_FIND_OR_CREATE)
#undef QUILLON_DECLARE_FIND_OR_CREATE

}  // namespace quillon
