/*
 * Stores, reads, searches, deletes and counts patients. A patient is one row plus four lists of
 * names kept in link tables; saving writes the row and then replaces all four lists in one
 * transaction, while reading joins the names back into text and splits them. The functions taking
 * a connection work inside the caller's transaction or snapshot, and those taking a pool open
 * their own. The patients page first counts the matches, then picks between walking the sort
 * order's index and sorting the matches. Deleting commits the database change before the paper
 * files are removed.
 */
#include "atoms/patients/services.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "atoms/catalogs/services.hpp"
#include "atoms/papers/services.hpp"
#include "atoms/visits/services.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/substring_search.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/records/arguments.hpp"
#include "utils/records/row.hpp"

namespace quillon {
namespace {

// One medical-history list: its link table, the link's catalog column and the catalog.
struct HistoryList {
  Table link;
  // Formatted into the SQL as an identifier, which cannot be bound, so it has to come from the
  // constants below.
  std::string_view catalog_column;
  Table catalog;
};

constexpr HistoryList kIllnesses{Table::PatientsChronicIllnesses, "chronic_illness_id", Table::ChronicIllnesses};
constexpr HistoryList kAllergies{Table::PatientsAllergies, "allergy_id", Table::Allergies};
constexpr HistoryList kSurgeries{Table::PatientsSurgeries, "surgery_id", Table::Surgeries};
constexpr HistoryList kDrugs{Table::PatientsDrugs, "drug_id", Table::Drugs};

// Replaces the list rather than merging: links to names missing from `names` are dropped, and
// those kept get new link ids. The delete and the inserts are separate statements, so it needs a
// surrounding transaction to be all or nothing.
void set_history_list(db::Connection& connection, const HistoryList& list, std::string_view patient_id,
                      const std::vector<std::string>& names) {
  db::execute(connection, fmt::format(R"(DELETE FROM "{}" WHERE "patient_id" = ?)", table_name(list.link)),
              {patient_id});
  // An empty list is a valid save: the old links are gone and there is nothing to insert.
  if (names.empty()) return;
  db::Statement insert(connection, fmt::format(R"(INSERT INTO "{}" ("id", "patient_id", "{}") VALUES (?, ?, ?))",
                                               table_name(list.link), list.catalog_column));
  // Works with catalog entries, so a name the catalog does not know yet is added to it in the same
  // transaction.
  for (const catalogs::EntryRow& entry : catalogs::find_or_create_each(connection, list.catalog, names)) {
    insert.reset();
    insert.bind_all({new_uuid_v4(), patient_id, entry.id});
    insert.run();
  }
}

// The links are written under data.id, so the patient's row has to carry that same id; both the
// creating and the updating path write the row first.
void set_history_lists(db::Connection& connection, const PatientCreateOrUpdate& data) {
  set_patient_chronic_illnesses(connection, data.id, data.illnesses_names);
  set_patient_allergies(connection, data.id, data.allergies_names);
  set_patient_surgeries(connection, data.id, data.surgeries_names);
  set_patient_drugs(connection, data.id, data.drugs_names);
}

void insert_patient_row(db::Connection& connection, const PatientCreateOrUpdate& data) {
  // The 24 columns, placeholders and values are matched by position alone, so a new column has to
  // be added at the same place in all three. A created_at that was sent is stored as it is, while
  // the birth date is normalised.
  db::execute(connection,
              R"(INSERT INTO "patients" ("id", "file_code", "full_name", "birth_date", "phone_number", "gender", )"
              R"("address", "marital_status", "job", "weight", "height", "number_children", "number_pregnancies", )"
              R"("number_miscarriages", "is_smoker", "is_alcoholic", "is_pregnant", "is_breastfeeding", "had_ivf", )"
              R"("had_iui", "baby_feeding_method", "baby_birth_method", "blood_type", "created_at") )"
              R"(VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
              {data.id, data.file_code, data.full_name, normalised_date_text(data.birth_date), data.phone_number,
               data.gender, data.address, data.marital_status, data.job, data.weight, data.height,
               data.number_children, data.number_pregnancies, data.number_miscarriages, data.is_smoker,
               data.is_alcoholic, data.is_pregnant, data.is_breastfeeding, data.had_ivf, data.had_iui,
               data.baby_feeding_method, data.baby_birth_method, data.blood_type,
               data.created_at ? *data.created_at : now_rfc3339()});
}

// Each list is its own subquery because joining the four link tables together would multiply rows:
// 3 illnesses and 2 allergies alone would give 6. SQLite allows no separator of one's own with
// DISTINCT, hence the comma that split_comma_list takes apart. The aliases match the fields of
// PatientRow.
constexpr std::string_view kPatientRowQuery =
    R"(SELECT p.*, )"
    R"((SELECT GROUP_CONCAT(DISTINCT c.name) FROM "patients__chronic_illnesses" AS l )"
    R"(JOIN "chronic_illnesses" AS c ON c.id = l.chronic_illness_id WHERE l.patient_id = p.id) AS illnesses_names, )"
    R"((SELECT GROUP_CONCAT(DISTINCT c.name) FROM "patients__allergies" AS l )"
    R"(JOIN "allergies" AS c ON c.id = l.allergy_id WHERE l.patient_id = p.id) AS allergies_names, )"
    R"((SELECT GROUP_CONCAT(DISTINCT c.name) FROM "patients__surgeries" AS l )"
    R"(JOIN "surgeries" AS c ON c.id = l.surgery_id WHERE l.patient_id = p.id) AS surgeries_names, )"
    R"((SELECT GROUP_CONCAT(DISTINCT c.name) FROM "patients__drugs" AS l )"
    R"(JOIN "drugs" AS c ON c.id = l.drug_id WHERE l.patient_id = p.id) AS drugs_names )"
    R"(FROM "patients" AS p WHERE p.id = ?)";

// The joins are inner ones, so an operation appears only when its patient, surgery and hospital
// rows all exist. The columns are renamed to the fields of OperationMini.
constexpr std::string_view kPatientOperationsQuery =
    R"(SELECT o.id AS id, p.gender AS patient_gender, p.full_name AS patient_name, )"
    R"(p.birth_date AS patient_birth_date, s.name AS surgery_name, h.name AS hospital_name, o.price AS price, )"
    R"(o.profit AS profit, o.datetime AS datetime, o.assistant AS assistant, o.anesthetist AS anesthetist, )"
    R"(o.anesthesia AS anesthesia, o.summary AS summary, o.status AS status FROM "operations" AS o )"
    R"(JOIN "patients" AS p ON p.id = o.patient_id JOIN "surgeries" AS s ON s.id = o.surgery_id )"
    R"(JOIN "hospitals" AS h ON h.id = o.hospital_id WHERE o.patient_id = ? ORDER BY o.datetime DESC)";

// Takes the row by value so that its texts can be moved out. Fields are copied by name, so one
// added to both records must be added here as well, or the reply carries its default.
Patient patient_of(PatientRow row, std::vector<OperationMini> operations) {
  Patient patient;
  patient.id = std::move(row.id);
  patient.file_code = std::move(row.file_code);
  patient.full_name = std::move(row.full_name);
  patient.birth_date = std::move(row.birth_date);
  patient.phone_number = std::move(row.phone_number);
  patient.gender = std::move(row.gender);
  patient.address = std::move(row.address);
  patient.marital_status = std::move(row.marital_status);
  patient.job = std::move(row.job);
  patient.weight = row.weight;
  patient.height = row.height;
  patient.number_children = row.number_children;
  patient.number_pregnancies = row.number_pregnancies;
  patient.number_miscarriages = row.number_miscarriages;
  patient.is_smoker = std::move(row.is_smoker);
  patient.is_alcoholic = std::move(row.is_alcoholic);
  patient.is_pregnant = std::move(row.is_pregnant);
  patient.is_breastfeeding = std::move(row.is_breastfeeding);
  patient.had_ivf = std::move(row.had_ivf);
  patient.had_iui = std::move(row.had_iui);
  patient.baby_feeding_method = std::move(row.baby_feeding_method);
  patient.baby_birth_method = std::move(row.baby_birth_method);
  patient.blood_type = std::move(row.blood_type);
  patient.created_at = std::move(row.created_at);
  patient.illnesses_names = split_comma_list(row.illnesses_names);
  patient.allergies_names = split_comma_list(row.allergies_names);
  patient.surgeries_names = split_comma_list(row.surgeries_names);
  patient.drugs_names = split_comma_list(row.drugs_names);
  patient.operations = std::move(operations);
  return patient;
}

// The accepted sort clauses of the patients page, written into SQL only from this list, each
// with the index that keeps the patients in its order and that order in full: equal sort values
// come in the index's order whether a page walks the index or sorts the matches, so that the
// pages of one search neither repeat nor skip a patient.
struct PatientSort {
  // Compared as exact text: "full_name ASC" is found, "full_name asc" is refused.
  std::string_view clause;
  // Used with INDEXED BY, which makes SQLite fail the statement when the index is missing or
  // unusable, so a renamed index must be renamed here too.
  std::string_view index;
  // Ends in rowid, which is unique, so no two patients tie and LIMIT with OFFSET cuts the same
  // sequence on each page.
  std::string_view order;
};
constexpr std::array<PatientSort, 4> kPatientSorts = {
    {{"full_name ASC", "patients_by_full_name", "full_name ASC, phone_number ASC, file_code ASC, rowid ASC"},
     {"full_name DESC", "patients_by_full_name", "full_name DESC, phone_number DESC, file_code DESC, rowid DESC"},
     {"birth_date ASC", "patients_by_birth_date",
      "birth_date ASC, full_name ASC, phone_number ASC, file_code ASC, rowid ASC"},
     {"birth_date DESC", "patients_by_birth_date",
      "birth_date DESC, full_name DESC, phone_number DESC, file_code DESC, rowid DESC"}}};

// The returned reference points into the constant table, so it stays valid for as long as the
// program runs.
const PatientSort& patient_sort(std::string_view sort_by, std::string_view command) {
  for (const PatientSort& sort : kPatientSorts) {
    if (sort.clause == sort_by) return sort;
  }
  // The accepted clauses are gathered just for the error text, which lists them beside the refused
  // one.
  std::array<std::string_view, kPatientSorts.size()> clauses;
  std::transform(kPatientSorts.begin(), kPatientSorts.end(), clauses.begin(),
                 [](const PatientSort& sort) { return sort.clause; });
  throw records::ArgumentError(
      json::invalid_args_text("sortBy", command, json::unknown_variant(sort_by, clauses).what()));
}

constexpr std::string_view kPatientMatch =
    R"(("full_name" LIKE ? OR "phone_number" LIKE ? OR "file_code" LIKE ?))";

// The stored files of the patient's papers.
std::vector<std::string> paper_files_of(db::Connection& connection, std::string_view patient_id) {
  // Returns the paths as stored; remove_paper_file resolves and checks them later.
  return db::fetch_all(connection, R"(SELECT "file_path" FROM "papers" WHERE "patient_id" = ?)", {patient_id},
                       [](db::Statement& row) { return row.column_text(0); });
}

}  // namespace

// This and the three setters after it only choose the HistoryList. They open no transaction, so
// the caller must hold one for the replacement to be whole.
void set_patient_chronic_illnesses(db::Connection& connection, std::string_view patient_id,
                                   const std::vector<std::string>& names) {
  set_history_list(connection, kIllnesses, patient_id, names);
}
void set_patient_allergies(db::Connection& connection, std::string_view patient_id,
                           const std::vector<std::string>& names) {
  set_history_list(connection, kAllergies, patient_id, names);
}
void set_patient_surgeries(db::Connection& connection, std::string_view patient_id,
                           const std::vector<std::string>& names) {
  set_history_list(connection, kSurgeries, patient_id, names);
}
void set_patient_drugs(db::Connection& connection, std::string_view patient_id,
                       const std::vector<std::string>& names) {
  set_history_list(connection, kDrugs, patient_id, names);
}

// Runs two queries, so the caller should hold a snapshot or a transaction if the row and the
// operations are to come from the same state; the overload on the pool does so.
Patient retrieve_patient(db::Connection& connection, std::string_view id) {
  auto row = db::fetch_optional(connection, kPatientRowQuery, {id},
                                [](db::Statement& row) { return records::read_row<PatientRow>(row.raw()); });
  // An unknown id is no error: the reply is a default Patient, recognisable by its empty id.
  if (!row) return Patient{};
  auto operations = db::fetch_all(connection, kPatientOperationsQuery, {id}, [](db::Statement& row) {
    return records::read_row<OperationMini>(row.raw());
  });
  return patient_of(std::move(*row), std::move(operations));
}

Patient retrieve_patient(db::Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  db::ReadSnapshot snapshot(*connection);
  return retrieve_patient(*connection, id);
}

PaginatedResponse<PatientMini> list_patients(db::Pool& pool, std::int32_t page, std::string_view search,
                                             std::string_view sort_by, std::string_view command) {
  // Checked before a connection is taken, so a refused clause costs no database work.
  const PatientSort& sort = patient_sort(sort_by, command);
  PaginatedResponse<PatientMini> reply;
  reply.page = page;

  auto connection = pool.acquire();
  // A search that cannot be used as a pattern gives an empty reply with just the page number set,
  // not an error.
  if (!search.empty() && !search::pattern_fits(*connection, search)) return reply;
  // The count, the matching rowids and the page's rows are separate queries; the snapshot keeps a
  // write in between from making the totals disagree with the rows.
  db::ReadSnapshot snapshot(*connection);
  // The empty search is "%%", which every patient matches (the three columns are NOT NULL).
  std::string condition;
  std::vector<db::Value> values;
  // Unset means that no rowid list is available, which differs from a list that is set and empty:
  // the first leads to a counting query, the second to a total of 0.
  std::optional<std::vector<std::int64_t>> matches;
  if (search.empty()) {
    reply.total_items = count_rows(*connection, Table::Patients, "");
  } else {
    // One copy for each of the three placeholders in kPatientMatch; searching another column needs
    // another copy.
    values.assign(3, db::Value(search::contains_pattern(search)));
    condition = fmt::format("WHERE {}", kPatientMatch);
    matches = search::matching_rowids(*connection, Table::Patients, search, kPatientMatch, values);
    // Without the trigram index, the matches are counted over the narrowest index that holds the
    // searched texts.
    reply.total_items =
        matches ? static_cast<std::int32_t>(matches->size())
                : db::fetch_count(*connection,
                                  fmt::format(R"(SELECT COUNT(*) AS count FROM "patients" INDEXED BY patients_by_full_name {})",
                                              condition),
                                  values);
  }
  // Describes the paging and not the rows returned: with a size of 20, 7 matches give 7, while 45
  // give 20 even on the last page, which holds 5. The page count below uses the full size.
  reply.page_size = std::min(reply.total_items, kPatientsPageSize);
  reply.total_pages = page_count(reply.total_items, kPatientsPageSize);
  if (reply.total_items == 0) return reply;

  // Many matches: walking the order's index (which holds the searched texts) meets the page's rows
  // early; few: reading the matches and sorting them is faster than walking past every other
  // patient.
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * kPatientsPageSize);
  // With an empty search every patient matches, so the index walk is taken without asking for an
  // estimate.
  const bool walk = search.empty() || search::walk_in_order(*connection, Table::Patients, reply.total_items,
                                                            offset, kPatientsPageSize);
  // The known rowids replace the three LIKE tests, sparing a second text comparison. When sorting
  // is chosen without a rowid list, the LIKE condition stays and SQLite picks its own plan.
  if (!walk && matches) {
    search::RowidSet set = search::rowid_set("rowid", *matches);
    condition = fmt::format("WHERE {}", set.condition);
    // Must change together with the condition, since the three patterns give way to one bound
    // value.
    values = {std::move(set.value)};
  }
  // The bound values have to match the placeholders: none, one or three for the condition, then
  // LIMIT and OFFSET. The search text is bound and not formatted into the statement.
  reply.data = db::fetch_all(
      *connection,
      fmt::format(R"(SELECT "id", "file_code", "full_name", "phone_number", "birth_date", "gender", "address", )"
                  R"("created_at" FROM "patients" {} {} ORDER BY {} LIMIT ? OFFSET ?)",
                  walk ? fmt::format("INDEXED BY {}", sort.index) : "", condition, sort.order),
      with_page_limit(values, page, kPatientsPageSize),
      [](db::Statement& row) { return records::read_row<PatientMini>(row.raw()); });
  return reply;
}

// Stores the id sent in data.id and generates none, so the caller must have chosen it. The row
// goes in before the lists, whose links refer to it.
std::string create_patient(db::Connection& connection, const PatientCreateOrUpdate& data) {
  insert_patient_row(connection, data);
  set_history_lists(connection, data);
  return data.id;
}

std::string create_patient(db::Pool& pool, const PatientCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  std::string id = create_patient(*connection, data);
  transaction.commit();
  return id;
}

// The patient and the visit share one transaction, so a visit that cannot be stored leaves no
// patient behind. The price is raised to at least 0 before the cast because -5 would become
// 4294967291 as an unsigned number.
std::string create_patient_with_visit(db::Pool& pool, const PatientCreateOrUpdate& data,
                                      std::int32_t default_price) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  create_patient(*connection, data);
  VisitCreateOrUpdate visit;
  // The visit gets a fresh id here, unlike the patient, whose id comes from the caller; this is
  // the id returned.
  visit.id = new_uuid_v4();
  visit.patient_id = data.id;
  // A visit price is never negative; the settings' default may be.
  visit.price = static_cast<std::uint32_t>(std::max<std::int32_t>(0, default_price));
  insert_visit(*connection, visit);
  transaction.commit();
  return visit.id;
}

// Overwrites the whole record, so a field left empty by the caller is stored empty. The creation
// time is not among the columns set, and data.created_at is not read.
void update_patient(db::Pool& pool, const PatientCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  db::execute(*connection,
              R"(UPDATE "patients" SET "file_code" = ?, "full_name" = ?, "birth_date" = ?, "phone_number" = ?, )"
              R"("gender" = ?, "address" = ?, "marital_status" = ?, "job" = ?, "weight" = ?, "height" = ?, )"
              R"("number_children" = ?, "number_pregnancies" = ?, "number_miscarriages" = ?, "is_smoker" = ?, )"
              R"("is_alcoholic" = ?, "is_pregnant" = ?, "is_breastfeeding" = ?, "had_ivf" = ?, "had_iui" = ?, )"
              R"("baby_feeding_method" = ?, "baby_birth_method" = ?, "blood_type" = ? WHERE "id" = ?)",
              {data.file_code, data.full_name, normalised_date_text(data.birth_date), data.phone_number, data.gender,
               data.address, data.marital_status, data.job, data.weight, data.height, data.number_children,
               data.number_pregnancies, data.number_miscarriages, data.is_smoker, data.is_alcoholic,
               data.is_pregnant, data.is_breastfeeding, data.had_ivf, data.had_iui, data.baby_feeding_method,
               data.baby_birth_method, data.blood_type, data.id});
  // Belongs to the same transaction as the row, so a failure in one list also takes back the
  // changed fields.
  set_history_lists(*connection, data);
  transaction.commit();
}

void delete_patient(db::Pool& pool, std::string_view id) {
  std::vector<std::string> files;
  {
    auto connection = pool.acquire();
    db::Transaction transaction(*connection);
    // Read before the DELETE, while the papers still name their files; afterwards there may be no
    // record of which files to remove.
    files = paper_files_of(*connection, id);
    // An id that matches no patient passes quietly with nothing deleted, whereas delete_paper
    // throws for an unknown paper.
    db::execute(*connection, R"(DELETE FROM "patients" WHERE "id" = ?)", {id});
    // The files are removed after this point, because a rollback could bring back the rows but not
    // the files.
    transaction.commit();
  }
  // Every file is tried; the first failure is reported once the others are gone.
  std::exception_ptr failure;
  for (const std::string& stored : files) {
    try {
      remove_paper_file(stored);
    } catch (const std::exception& error) {
      spdlog::error("Could not remove a paper file of the deleted patient {}: {}", id, error.what());
      if (!failure) failure = std::current_exception();
    }
  }
  // Reports the failure although the patient is already deleted, so an error from here does not
  // mean that the deletion was undone.
  if (failure) std::rethrow_exception(failure);
}

PatientsStatistics fetch_patients_statistics(db::Pool& pool) {
  auto connection = pool.acquire();
  PatientsStatistics statistics;
  statistics.all_patients = count_rows(*connection, Table::Patients, "");
  const DayRange month = last_30_days_range();
  // Shared by the long range and the single days. BETWEEN includes both of its ends.
  constexpr std::string_view kBetween = R"(WHERE "created_at" BETWEEN ? AND ?)";
  statistics.this_month_patients = count_rows(*connection, Table::Patients, kBetween, {month.from, month.to});
  // One count per day, so a day without new patients still gets an entry with 0, which grouping
  // the rows by date would leave out. The entries keep the order of the ranges and are labelled
  // with each day's start.
  for (const DayRange& day : last_days_ranges(30)) {
    statistics.daily_patients.push_back(
        {day.from, count_rows(*connection, Table::Patients, kBetween, {day.from, day.to})});
  }
  return statistics;
}

}  // namespace quillon
