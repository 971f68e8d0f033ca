/*
 * Builds the shared SQL pieces: table names, row counts, page windows and the revival of
 * soft-deleted catalog entries. A table reaches the SQL text only as a Table value that table_name
 * turns into a name, while outside values travel separately as bound parameters. The pool
 * overloads borrow a connection and hand over to the connection overloads, which check their
 * arguments before running a statement. The paging functions are pure arithmetic and touch no
 * database.
 */
#include "utils/helpers/sql.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

namespace quillon {
namespace {

// Indexed by the enumerator's value, so the order must be that of Table: two swapped names would
// still compile and send queries to the wrong table.
constexpr std::array<std::string_view, kTableCount> kTableNames{
    "config",
    "allergies",
    "chronic_illnesses",
    "surgeries",
    "hospitals",
    "tests",
    "complaints",
    "signs",
    "diagnoses",
    "medications",
    "frequencies",
    "instructions",
    "premade_prescriptions",
    "premade_prescriptions__medications",
    "papers",
    "papers__tests",
    "systems",
    "symptoms",
    "patients",
    "patients__allergies",
    "patients__surgeries",
    "patients__chronic_illnesses",
    "operations",
    "visits",
    "visits__tests",
    "visits__complaints",
    "visits__positive_signs",
    "visits__negative_signs",
    "visits__diagnoses",
    "visits__medications",
    "visits__symptoms",
    "settings",
    "rx_settings",
    "drugs",
    "patients__drugs",
    "instructions_tags",
    "instructions__instructions_tags",
};

static_assert(static_cast<std::size_t>(Table::InstructionsInstructionsTags) + 1 == kTableCount);

bool begins_with_where(std::string_view condition) {
  constexpr std::string_view kWhere = "WHERE";
  // A bare "WHERE" is refused too, since a character must follow the keyword.
  if (condition.size() <= kWhere.size()) return false;
  for (std::size_t i = 0; i < kWhere.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(condition[i])) != kWhere[i]) return false;
  }
  // Any whitespace ends the keyword, so a newline passes, while "WHEREx" does not.
  return std::isspace(static_cast<unsigned char>(condition[kWhere.size()])) != 0;
}

}  // namespace

std::string_view table_name(Table table) {
  const auto index = static_cast<std::size_t>(table);
  // A negative number cast to Table wraps to a huge index and is caught here as well.
  if (index >= kTableNames.size()) throw Error(fmt::format("unknown table number {}", index));
  return kTableNames[index];
}

bool is_revivable_catalog(Table table) {
  switch (table) {
    case Table::Allergies:
    case Table::ChronicIllnesses:
    case Table::Surgeries:
    case Table::Hospitals:
    case Table::Tests:
    case Table::Complaints:
    case Table::Signs:
    case Table::Diagnoses:
    case Table::Medications:
    case Table::Drugs:
      return true;
    default:
      return false;
  }
}

std::int32_t count_rows(db::Connection& connection, Table table, std::string_view condition,
                        const std::vector<db::Value>& values) {
  if (!condition.empty() && !begins_with_where(condition)) {
    throw Error(fmt::format("a count condition must begin with WHERE: \"{}\"", condition));
  }
  const std::string sql =
      condition.empty()
          ? fmt::format(R"(SELECT COUNT(*) AS count FROM "{}")", table_name(table))
          : fmt::format(R"(SELECT COUNT(*) AS count FROM "{}" {})", table_name(table), condition);
  return db::fetch_count(connection, sql, values);
}

std::int32_t count_rows(db::Pool& pool, Table table, std::string_view condition,
                        const std::vector<db::Value>& values) {
  auto connection = pool.acquire();
  return count_rows(*connection, table, condition, values);
}

bool revive_by_name(db::Connection& connection, Table table, std::string_view name) {
  if (!is_revivable_catalog(table)) {
    throw Error(fmt::format("the table \"{}\" is not a catalog whose entries can be revived",
                            table_name(table)));
  }
  const auto catalog = table_name(table);
  // Counts live and deleted rows alike, so a name that is already live also answers true and is
  // not inserted twice.
  const std::int32_t count = db::fetch_count(
      connection, fmt::format(R"(SELECT COUNT(*) AS count FROM "{}" WHERE name = ?)", catalog),
      {name});
  if (count <= 0) return false;
  db::execute(connection,
              fmt::format(R"(UPDATE "{}" SET is_deleted = FALSE WHERE name = ?)", catalog), {name});
  return true;
}

bool revive_by_name(db::Pool& pool, Table table, std::string_view name) {
  auto connection = pool.acquire();
  return revive_by_name(*connection, table, name);
}

std::vector<db::Value> with_page_limit(std::vector<db::Value> values, std::int32_t page, std::int32_t size) {
  values.emplace_back(size);
  // Pushed after the size to match `LIMIT ? OFFSET ?`. Page 3 of size 20 skips 40 rows; page 0
  // would give -20 and is raised to 0.
  values.emplace_back(std::max<std::int64_t>(0, (std::int64_t{page} - 1) * size));
  return values;
}

PageWindow nearer_end_window(std::int64_t total, std::int32_t page, std::int32_t size) {
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * size);
  // An offset at or past the total keeps the forward window, which then finds no rows.
  if (offset >= total || offset <= total / 2) return {size, offset, false};
  // With 95 rows, page 5 of size 20 has offset 80, past the middle (47). The end is cut from 100
  // to 95, giving limit 15 and offset 0 from the far end; page 4 gives limit 20 and offset 15.
  const std::int64_t end = std::min<std::int64_t>(offset + size, total);
  return {end - offset, total - end, true};
}

// `size` must be above zero, as it is the divisor. 41 rows at 20 a page give 60 / 20 = 3 pages,
// and no rows give 0.
std::int32_t page_count(std::int32_t total, std::int32_t size) {
  // 64-bit on the way, so that the largest totals do not overflow.
  return static_cast<std::int32_t>((std::int64_t{total} + size - 1) / size);
}

}  // namespace quillon
