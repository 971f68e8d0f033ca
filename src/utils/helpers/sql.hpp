#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "utils/helpers/db.hpp"

namespace quillon {

// Every table of the schema. SQL built around a table name takes it from here, never from
// outside input.
enum class Table {
  Config,
  Allergies,
  ChronicIllnesses,
  Surgeries,
  Hospitals,
  Tests,
  Complaints,
  Signs,
  Diagnoses,
  Medications,
  Frequencies,
  Instructions,
  PremadePrescriptions,
  PremadePrescriptionsMedications,
  Papers,
  PapersTests,
  Systems,
  Symptoms,
  Patients,
  PatientsAllergies,
  PatientsSurgeries,
  PatientsChronicIllnesses,
  Operations,
  Visits,
  VisitsTests,
  VisitsComplaints,
  VisitsPositiveSigns,
  VisitsNegativeSigns,
  VisitsDiagnoses,
  VisitsMedications,
  VisitsSymptoms,
  Settings,
  RxSettings,
  Drugs,
  PatientsDrugs,
  InstructionsTags,
  InstructionsInstructionsTags,
};

inline constexpr std::size_t kTableCount = 37;

// The table's name in the schema ("chronic_illnesses", "visits__complaints").
std::string_view table_name(Table table);

// The soft-deleting catalogs whose entries revive_by_name brings back: allergies,
// chronic_illnesses, surgeries, hospitals, tests, complaints, signs, diagnoses, medications, drugs.
bool is_revivable_catalog(Table table);

// The number of rows of `table` that match `condition`: empty (every row) or a text written by
// the calling code that begins with WHERE, in which every outside value is a `?` placeholder
// bound from `values` in order. Throws on a database failure, a count outside 32 bits, or a
// condition that does not begin with WHERE (before any SQL runs).
std::int32_t count_rows(db::Connection& connection, Table table, std::string_view condition,
                        const std::vector<db::Value>& values = {});
std::int32_t count_rows(db::Pool& pool, Table table, std::string_view condition,
                        const std::vector<db::Value>& values = {});

// `values` followed by the two values of a page's `LIMIT ? OFFSET ?`: `size` rows, skipping
// (page - 1) * size rows computed in 64 bits (a page below the first skips none).
std::vector<db::Value> with_page_limit(std::vector<db::Value> values, std::int32_t page, std::int32_t size);

// The window of a page of `size` rows (page - 1 pages skipped; a page below the first skips none)
// over `total` rows in a known order, from whichever end of that order is nearer: skipping rows
// of an index is one step a row, so the last pages of a long list are read backwards. When
// `reversed`, `limit` and `offset` count in the opposite order and the caller puts the rows back.
struct PageWindow {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  bool reversed = false;
};
PageWindow nearer_end_window(std::int64_t total, std::int32_t page, std::int32_t size);

// The pages that `total` rows fill, `size` rows a page (rounded up).
std::int32_t page_count(std::int32_t total, std::int32_t size);

// The first step of creating a catalog entry: when rows named exactly `name` exist, marks them
// all not deleted and answers true (the caller then inserts nothing); else answers false and
// writes nothing. A table outside the revivable catalogs is refused (Error) before any SQL runs.
// Use the connection form inside a transaction that also does the insert.
bool revive_by_name(db::Connection& connection, Table table, std::string_view name);
bool revive_by_name(db::Pool& pool, Table table, std::string_view name);

}  // namespace quillon
