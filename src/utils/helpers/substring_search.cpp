#include "utils/helpers/substring_search.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

namespace quillon::search {
namespace {

// The trigram index reads characters (code points); a run shorter than three has no trigram.
constexpr std::size_t kTrigram = 3;

// The marker of an index row that must be read and checked (see the search_markers migration).
constexpr std::string_view kMarked = R"(marker : "verify")";

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Every byte but a UTF-8 continuation byte starts a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The bytes of the UTF-8 character that begins with `lead`.
int sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The code points of valid UTF-8 text (the arguments of commands are valid JSON strings).
std::vector<char32_t> decoded(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = sequence_length(text[i]);
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

// ASCII (NUL aside) and the Arabic blocks: the characters on which the index's case folding and
// LIKE's agree. The same ranges make an index row unmarked in the migration.
bool folds_like_like(char32_t c) {
  return (c >= 0x01 && c <= 0x7F) || (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
         (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A phrase of the index's query language in `columns`: the text in double quotes, its own quotes
// doubled.
void append_phrase(std::string& query, std::string_view columns, std::string_view text) {
  query += '{';
  query += columns;
  query += "} : \"";
  for (const char c : text) {
    if (c == '"') query += '"';
    query += c;
  }
  query += '"';
}

// The last character of Unicode: every term that begins with a text sorts from the text to the
// text followed by it.
constexpr const char* kLastCharacter = "\xF4\x8F\xBF\xBF";

// The index's columns that the searches look in.
std::string_view searched_columns(Table table) {
  switch (table) {
    case Table::Patients:
      return "full_name phone_number file_code";
    case Table::Operations:
      return "patient_name surgery_name";
    default:
      return "name";
  }
}

// The names in a list of columns such as searched_columns gives.
std::vector<std::string_view> columns_of(std::string_view columns) {
  std::vector<std::string_view> names;
  while (!columns.empty()) {
    const std::size_t end = std::min(columns.find(' '), columns.size());
    names.push_back(columns.substr(0, end));
    columns.remove_prefix(std::min(end + 1, columns.size()));
  }
  return names;
}

std::string index_name(Table table) { return fmt::format("{}_search", table_name(table)); }

// The largest rowid of `table`, read from the end of the table: it stands for the table's size.
std::int64_t largest_rowid(db::Connection& connection, Table table) {
  return db::fetch_one(connection, fmt::format(R"(SELECT COALESCE(MAX(rowid), 0) FROM "{}")", table_name(table)), {},
                       [](db::Statement& row) { return row.column_int64(0); });
}

// The tables whose searched texts are also indexed by their last two characters, and whose index's
// vocabulary can be read (see the patient_search_pairs migration).
bool has_pair_indexes(Table table) { return table == Table::Patients; }

// A search of exactly two characters on which the index's letter case rule and LIKE's agree (no
// wildcard, no NUL), in the forms that find it.
struct Pair {
  // As the index folds it: ASCII letters in lower case.
  std::string folded;
  // Every form that LIKE takes for it: each ASCII letter in either case (four, some repeated).
  std::vector<db::Value> forms;
};

std::optional<Pair> pair_of(std::string_view search) {
  const auto points = decoded(search);
  const auto plain = [](char32_t c) { return c != U'%' && c != U'_' && folds_like_like(c); };
  if (points.size() != 2 || !std::all_of(points.begin(), points.end(), plain)) return std::nullopt;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; };
  const std::string first(search.substr(0, sequence_length(search[0])));
  const std::string second(search.substr(first.size()));
  // Only ASCII letters have cases here (Arabic has none).
  const auto cased = [&](const std::string& character, bool up) {
    return character.size() == 1 ? std::string(1, up ? upper(character[0]) : lower(character[0])) : character;
  };
  Pair pair;
  pair.folded = cased(first, false) + cased(second, false);
  for (const bool first_up : {false, true}) {
    for (const bool second_up : {false, true}) {
      pair.forms.emplace_back(cased(first, first_up) + cased(second, second_up));
    }
  }
  return pair;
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
    case Table::Operations:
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

std::optional<std::string> trigram_query(std::string_view search, std::string_view columns) {
  // Index or scan: the index serves a search with a run of three characters or more and no NUL.
  if (search.find('\0') != std::string_view::npos) return std::nullopt;
  std::string query;
  std::size_t start = 0;
  while (start <= search.size()) {
    const std::size_t end = std::min(search.find_first_of("%_", start), search.size());
    const std::string_view run = search.substr(start, end - start);
    if (code_points(run) >= kTrigram) {
      if (!query.empty()) query += " AND ";
      append_phrase(query, columns, run);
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
  auto query = trigram_query(search, searched_columns(table));
  if (!query) return std::nullopt;
  Narrowing narrowing;
  narrowing.condition = fmt::format(R"({} IN (SELECT rowid FROM "{}" WHERE "{}" MATCH ?))", rowid_expression,
                                    index_name(table), index_name(table));
  // Trust or check: unmarked candidates are trusted only for one run of ASCII and Arabic characters.
  const auto points = decoded(search);
  const bool one_run = search.find_first_of("%_") == std::string_view::npos;
  if (one_run && std::all_of(points.begin(), points.end(), folds_like_like)) {
    narrowing.unmarked_query = fmt::format("{} NOT {}", *query, kMarked);
    narrowing.marked_query = fmt::format("{} AND {}", *query, kMarked);
  }
  narrowing.query = std::move(*query);
  return narrowing;
}

std::optional<std::vector<std::int64_t>> matching_rowids(db::Connection& connection, Table table,
                                                         std::string_view search, std::string_view like_condition,
                                                         const std::vector<db::Value>& like_values,
                                                         std::string_view also) {
  const auto rowids_of = [&](std::string_view sql, const std::vector<db::Value>& values) {
    auto rowids = db::fetch_all(connection, sql, values, [](db::Statement& row) { return row.column_int64(0); });
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    return rowids;
  };
  const std::string index_query = fmt::format(R"(SELECT rowid FROM "{0}" WHERE "{0}" MATCH ?)", index_name(table));
  const auto indexed = [&](const std::string& query) {
    return rowids_of(index_query, {also.empty() ? query : fmt::format("({}) AND ({})", query, also)});
  };
  const auto checked = [&](const std::vector<std::int64_t>& candidates) {
    if (candidates.empty()) return candidates;
    const RowidSet set = rowid_set("rowid", candidates);
    std::vector<db::Value> values{set.value};
    values.insert(values.end(), like_values.begin(), like_values.end());
    return rowids_of(fmt::format(R"(SELECT rowid FROM "{}" WHERE {} AND {})", table_name(table), set.condition,
                                 like_condition),
                     values);
  };

  std::vector<std::int64_t> candidates;
  std::vector<std::int64_t> marked;
  const auto pair = has_pair_indexes(table) && also.empty() ? pair_of(search) : std::nullopt;
  if (pair) {
    // Where a text holds the pair, a trigram begins with it (listed in the index's vocabulary, as
    // the index folds it: a range of its terms) or the text ends with it (the indexes of the texts'
    // last two characters). The index cannot vouch for a marked row: each one found is checked.
    // Index or scan: when the trigrams are in half of the rows or more (a row counted once for each),
    // reading their rows costs about what the scan does.
    const std::int64_t rows = largest_rowid(connection, table);
    std::string query;
    std::int64_t listed = 0;
    db::Statement terms(
        connection, fmt::format(R"(SELECT term, doc FROM "{}_terms" WHERE term >= ? AND term <= ?)", index_name(table)));
    terms.bind_all({pair->folded, pair->folded + kLastCharacter});
    while (terms.step()) {
      const std::string term = terms.column_text(0);
      if (!term.starts_with(pair->folded)) continue;
      listed += terms.column_int64(1);
      if (2 * listed >= rows) break;
      if (!query.empty()) query += " OR ";
      append_phrase(query, searched_columns(table), term);
    }
    if (2 * listed >= rows) return std::nullopt;
    std::string ends;
    for (const auto column : columns_of(searched_columns(table))) {
      if (!ends.empty()) ends += " OR ";
      ends += fmt::format(R"(substr(CAST("{}" AS TEXT), -2) IN (?1, ?2, ?3, ?4))", column);
    }
    const std::vector<std::int64_t> beginning = query.empty() ? std::vector<std::int64_t>{} : indexed(query);
    const std::vector<std::int64_t> ending =
        rowids_of(fmt::format(R"(SELECT rowid FROM "{}" WHERE {})", table_name(table), ends), pair->forms);
    std::set_union(beginning.begin(), beginning.end(), ending.begin(), ending.end(), std::back_inserter(candidates));
    const std::vector<std::int64_t> all_marked = indexed(std::string(kMarked));
    std::set_intersection(candidates.begin(), candidates.end(), all_marked.begin(), all_marked.end(),
                          std::back_inserter(marked));
  } else {
    auto narrowed = narrowing(table, "rowid", search);
    if (!narrowed) return std::nullopt;
    candidates = indexed(narrowed->query);
    if (!narrowed->marked_query) return checked(candidates);
    marked = indexed(*narrowed->marked_query);
  }
  // The unmarked candidates match as they are; the marked ones are read and checked.
  if (marked.empty()) return candidates;
  std::vector<std::int64_t> unmarked;
  std::set_difference(candidates.begin(), candidates.end(), marked.begin(), marked.end(),
                      std::back_inserter(unmarked));
  const std::vector<std::int64_t> marked_matches = checked(marked);
  std::vector<std::int64_t> matches;
  matches.reserve(unmarked.size() + marked_matches.size());
  std::merge(unmarked.begin(), unmarked.end(), marked_matches.begin(), marked_matches.end(),
             std::back_inserter(matches));
  return matches;
}

RowidSet rowid_set(std::string_view rowid_expression, const std::vector<std::int64_t>& rowids) {
  RowidSet set;
  set.condition = fmt::format("{} IN (SELECT value FROM json_each(?))", rowid_expression);
  set.value = fmt::format("[{}]", fmt::join(rowids, ","));
  return set;
}

bool walk_in_order(db::Connection& connection, Table table, std::int32_t total, std::int64_t offset,
                   std::int32_t page_size) {
  if (total <= 0) return false;
  const std::int64_t rows = largest_rowid(connection, table);
  // Walk or sort: walking reads about (offset + page) * rows / total rows, sorting reads all
  // `total`; the fewer wins.
  const double walked = static_cast<double>(std::max<std::int64_t>(0, offset) + page_size) * rows / total;
  return walked < total;
}

}  // namespace quillon::search
