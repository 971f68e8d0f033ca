#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/helpers/sql.hpp"

// Fast substring search behind `column LIKE '%search%'`. The tables that people search (patients
// and the name catalogs) have a trigram index, "<table>_search", keyed by the table's rowid and
// kept in step by triggers. A search narrows the rows to the index's candidates and then applies
// the unchanged LIKE to those rows only: the candidates always include every row that the LIKE
// matches, so the results are exactly those of a plain scan.
namespace quillon::search {

// Whether `table` has a trigram index.
bool has_index(Table table);

// "%search%": the search text between two wildcards, its own "%" and "_" kept as wildcards.
std::string contains_pattern(std::string_view search);

// Whether "%search%" is within SQLite's limit on LIKE patterns (50000 bytes by default), past
// which LIKE fails with an error. A search that long cannot come from a person typing: callers
// answer that it matches nothing.
bool pattern_fits(db::Connection& connection, std::string_view search);

// The index query that every row holding a text LIKE '%search%' satisfies: each literal run of the
// search (the text between its wildcards "%" and "_") that is three characters or longer, as a
// quoted phrase, all joined by AND. Letters of the index compare without regard to case, a wider
// rule than LIKE's (ASCII only), so the candidates are never too few. Nothing when no run is long
// enough or the text holds a NUL (which ends a LIKE pattern early): the caller then scans.
std::optional<std::string> trigram_query(std::string_view search);

// A condition narrowing the rows of an indexed table: `condition` is
// `<rowid> IN (SELECT rowid FROM "<table>_search" WHERE "<table>_search" MATCH ?)`, and `query` the
// value to bind to its placeholder.
struct Narrowing {
  std::string condition;
  std::string query;
};

// The narrowing of `table` (whose rowid the calling SQL names `rowid_expression`, such as "p.rowid")
// for a LIKE '%search%' search, or nothing when the search cannot be narrowed. Throws
// quillon::Error for a table without an index.
std::optional<Narrowing> narrowing(Table table, std::string_view rowid_expression, std::string_view search);

}  // namespace quillon::search
