#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/helpers/sql.hpp"

// Fast substring search behind `column LIKE '%search%'`. The tables that people search (patients,
// the name catalogs and the operations) have a trigram index, "<table>_search", keyed by the
// table's rowid and kept in step by triggers (see the search_markers and operation_search
// migrations). A search narrows the rows to the index's candidates and applies the unchanged LIKE
// to those rows only: the candidates always include every row that the LIKE matches, so the
// results are exactly those of a plain scan.
//
// A list search takes one of these paths at each of three choices, each by one rule (tests compare
// every path with the plain scan):
// - index or scan: the index serves a search holding a literal run (text between its "%" and "_")
//   of three characters or more, and no NUL; and for the patients, whose texts are also indexed by
//   their last two characters, a search of exactly two ASCII or Arabic characters (the trigrams
//   that begin with them, and the texts that end with them) while the trigrams are in fewer than
//   half of the rows (a row counted once for each); any other search is a scan with the LIKE
//   alone.
// - trust or check a candidate: a candidate is taken without reading its row only when the search
//   is one run of ASCII and Arabic characters and its index row is unmarked; every other
//   candidate is read and checked with the LIKE.
// - walk or sort a page: the table's index is walked in the page's order when the rows walked,
//   (offset + page) x rows in the table / matches, are fewer than the matches; otherwise every
//   match is read and sorted.
namespace quillon::search {

// Whether `table` has a trigram index (the operations' holds their patients' and surgeries'
// names, under the columns "patient_name" and "surgery_name").
bool has_index(Table table);

// "%search%": the search text between two wildcards, its own "%" and "_" kept as wildcards.
std::string contains_pattern(std::string_view search);

// Whether "%search%" is within SQLite's limit on LIKE patterns (50000 bytes by default), past
// which LIKE fails with an error. A search that long cannot come from a person typing: callers
// answer that it matches nothing.
bool pattern_fits(db::Connection& connection, std::string_view search);

// The index query that every row holding a text LIKE '%search%' satisfies: each literal run of the
// search (the text between its wildcards "%" and "_") that is three characters or longer, as a
// quoted phrase in the searched columns (`columns`, as the index names them), all joined by AND.
// The index compares letters without regard to case more widely than LIKE (ASCII only), so the
// candidates are never too few. Nothing when no run is long enough or the text holds a NUL (which
// ends a LIKE pattern early): the caller then scans.
std::optional<std::string> trigram_query(std::string_view search, std::string_view columns);

// A condition narrowing the rows of an indexed table.
struct Narrowing {
  // `<rowid> IN (SELECT rowid FROM "<table>_search" WHERE "<table>_search" MATCH ?)`.
  std::string condition;
  // The value of the condition's placeholder: every candidate.
  std::string query;
  // For a search of one literal run of ASCII and Arabic characters (where the index's letter
  // case rule and LIKE's agree): the candidates whose index row is unmarked (live, and holding
  // only such characters) match the LIKE as they are; the marked ones must be checked.
  std::optional<std::string> unmarked_query;
  std::optional<std::string> marked_query;
};

// The narrowing of `table` (whose rowid the calling SQL names `rowid_expression`, such as
// "p.rowid") for a LIKE '%search%' search over all of its indexed columns, or nothing when the
// search cannot be narrowed. Throws quillon::Error for a table without an index.
std::optional<Narrowing> narrowing(Table table, std::string_view rowid_expression, std::string_view search);

// The rowids, in ascending order, of the rows of `table` that match `like_condition` (the
// caller's exact condition, written without WHERE, its values in `like_values`: the LIKE of every
// searched column, and for a catalog its liveness; it may name the table's columns by the table's
// name), found through the index: the index (and for two characters the indexes of the texts'
// ends) gives the candidates, and only those that it cannot decide (the marked ones of a one-run
// search, else all) are read and checked. `also`: an index query that every matching row
// satisfies as well, joined to the candidates' query by AND (for the operations, their status; a
// search of two characters is then scanned). Nothing when the search is not served by the index.
std::optional<std::vector<std::int64_t>> matching_rowids(db::Connection& connection, Table table,
                                                         std::string_view search, std::string_view like_condition,
                                                         const std::vector<db::Value>& like_values,
                                                         std::string_view also = "");

// `<rowid_expression> IN (...)` over `rowids`, with its one placeholder's value in `value`.
struct RowidSet {
  std::string condition;
  std::string value;
};
RowidSet rowid_set(std::string_view rowid_expression, const std::vector<std::int64_t>& rowids);

// Whether a page of `total` matching rows, sorted and cut after `offset` rows, is found faster by
// walking the table's index in the page's order and probing each row (the first rows come early
// when the matches are many) than by reading and sorting every match.
bool walk_in_order(db::Connection& connection, Table table, std::int32_t total, std::int64_t offset,
                   std::int32_t page_size);

}  // namespace quillon::search
