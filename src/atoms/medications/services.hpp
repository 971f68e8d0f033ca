#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/catalogs/services.hpp"
#include "atoms/medications/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {

// The order named by one of the four texts the lists accept: "name ASC", "name DESC",
// "mentions ASC", "mentions DESC", exactly as written. Any other text is refused (Error) before
// any SQL is written.
catalogs::EntryOrder medications_order(std::string_view sort_by);

// One page of the live medications whose name contains `search` (LIKE), with their mentions.
PaginatedResponse<Medication> list_medications(db::Pool& pool, std::int32_t page,
                                               std::string_view search,
                                               catalogs::EntryOrder order);

// Every live medication with its mentions.
std::vector<Medication> list_all_medications(db::Pool& pool, catalogs::EntryOrder order);

// The live medications, all premade prescriptions, and the three live medications with the most
// visit lines, counted in one read of the database.
MedicationsStatistics fetch_medications_statistics(db::Pool& pool);

// The plain insert of a live medication.
void create_medication(db::Connection& connection, std::string_view id, std::string_view name);

// The names of an import file, one a line: a UTF-8 byte-order mark at the start and a carriage
// return at a line's end are dropped, lines that are empty once trimmed are skipped, and every
// other line is kept exactly, repeated names too. A text that is not UTF-8, or holds a NUL
// byte, is refused (Error).
std::vector<std::string> medication_names_of(std::string_view text);

// Reads the whole file, then inserts one new medication per name of medication_names_of, each
// with a new id, all in one transaction: a refused file or a failed insert stores nothing.
// Answers the number of medications added.
std::size_t import_medications(db::Pool& pool, std::istream& file);

}  // namespace quillon
