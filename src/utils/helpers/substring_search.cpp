#include "utils/helpers/substring_search.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace quillon::search {
namespace {

// The trigram index reads characters (code points); a run shorter than three has no trigram.
constexpr std::size_t kTrigram = 3;

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Every byte but a UTF-8 continuation byte starts a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A phrase of the index's query language: the text in double quotes, its own quotes doubled.
void append_phrase(std::string& query, std::string_view text) {
  query += '"';
  for (const char c : text) {
    if (c == '"') query += '"';
    query += c;
  }
  query += '"';
}

}  // namespace

bool has_index(Table table) {
  switch (table) {
    case Table::Patients:
    case Table::Allergies:
    case Table::ChronicIllnesses:
    case Table::Complaints:
    case Table::Diagnoses:
    case Table::Drugs:
    case Table::Hospitals:
    case Table::Medications:
    case Table::Signs:
    case Table::Surgeries:
    case Table::Tests:
      return true;
    default:
      return false;
  }
}

std::string contains_pattern(std::string_view search) {
  std::string pattern;
  pattern.reserve(search.size() + 2);
  pattern += '%';
  pattern += search;
  pattern += '%';
  return pattern;
}

bool pattern_fits(db::Connection& connection, std::string_view search) {
  const int limit = sqlite3_limit(connection.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  return search.size() + 2 <= static_cast<std::size_t>(limit);
}

std::optional<std::string> trigram_query(std::string_view search) {
  if (search.find('\0') != std::string_view::npos) return std::nullopt;
  std::string query;
  std::size_t start = 0;
  while (start <= search.size()) {
    const std::size_t end = std::min(search.find_first_of("%_", start), search.size());
    const std::string_view run = search.substr(start, end - start);
    if (code_points(run) >= kTrigram) {
      if (!query.empty()) query += " AND ";
      append_phrase(query, run);
    }
    start = end + 1;
  }
  if (query.empty()) return std::nullopt;
  return query;
}

std::optional<Narrowing> narrowing(Table table, std::string_view rowid_expression, std::string_view search) {
  if (!has_index(table)) {
    throw Error(fmt::format("the table \"{}\" has no search index", table_name(table)));
  }
  auto query = trigram_query(search);
  if (!query) return std::nullopt;
  return Narrowing{fmt::format(R"({} IN (SELECT rowid FROM "{}_search" WHERE "{}_search" MATCH ?))",
                               rowid_expression, table_name(table), table_name(table)),
                   std::move(*query)};
}

}  // namespace quillon::search
