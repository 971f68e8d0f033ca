/*
 * Turns single SQLite result columns into C++ values with strict storage-class checks, and builds
 * the errors that report a failure. The header's read_column finds the index with find_column,
 * handles NULL itself and calls a ColumnForm read for other values. Those reads check the storage
 * class before fetching, because SQLite's accessors convert silently: the text 'abc' would come
 * back as the integer 0. The integer and bool forms share column_integer and differ in the range
 * they pass. The statement must stay on its current row throughout.
 */
#include "utils/records/row.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "utils/json/utf8.hpp"

namespace quillon::records {

RowError::RowError(RowErrorKind kind, std::string text, std::string column)
    : Error(std::move(text)), kind_(kind), column_(std::move(column)) {}

RowError missing_column(std::string_view column) {
  return RowError(RowErrorKind::MissingColumn, fmt::format("no column found for name: {}", column),
                  std::string(column));
}

RowError decode_error(std::string_view column, std::string_view cause) {
  return RowError(RowErrorKind::Decode, fmt::format("error occurred while decoding column \"{}\": {}", column, cause),
                  std::string(column));
}

RowError no_rows() {
  return RowError(RowErrorKind::NoRows, "no rows returned by a query that expected to return at least one row");
}

// Case matters, and if two result columns share a name the leftmost wins.
int find_column(sqlite3_stmt* statement, std::string_view name) {
  const int count = sqlite3_column_count(statement);
  for (int index = 0; index < count; ++index) {
    const char* column = sqlite3_column_name(statement, index);
    // SQLite gives a null name when it runs out of memory; comparing that with a string_view would
    // be undefined behaviour.
    if (column != nullptr && name == column) return index;
  }
  return -1;
}

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

namespace detail {

void raise_wrong_storage(std::string_view column, std::string_view expected, int found) {
  throw decode_error(column, fmt::format("expected {}, found {}", expected, storage_class_name(found)));
}

// Checks the range on the full 64-bit value, so callers can narrow the result without loss:
// 3000000000 is refused for i32 but accepted for u32, and -1 is the reverse.
std::int64_t column_integer(sqlite3_stmt* statement, int index, std::string_view column, std::int64_t minimum,
                            std::int64_t maximum, std::string_view type_name) {
  const int type = sqlite3_column_type(statement, index);
  if (type != SQLITE_INTEGER) raise_wrong_storage(column, "INTEGER", type);
  const std::int64_t value = sqlite3_column_int64(statement, index);
  if (value < minimum || value > maximum) {
    throw decode_error(column, fmt::format("integer {} out of range for {}", value, type_name));
  }
  return value;
}

}  // namespace detail

std::string ColumnForm<std::string>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  const int type = sqlite3_column_type(statement, index);
  if (type != SQLITE_TEXT) detail::raise_wrong_storage(column, "TEXT", type);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  // Asked for after the text, since fetching the text may convert it to UTF-8 and change its
  // length. The explicit size also keeps embedded NUL bytes.
  const int size = sqlite3_column_bytes(statement, index);
  std::string text = bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
  if (!json::is_valid_utf8(text)) throw decode_error(column, "text is not valid UTF-8");
  return text;
}

bool ColumnForm<bool>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  using Limits = std::numeric_limits<std::int64_t>;
  // The full range leaves the storage class as the one check that can fail; 2 and -1 both read as
  // true.
  return detail::column_integer(statement, index, column, Limits::min(), Limits::max(), "bool") != 0;
}

std::int32_t ColumnForm<std::int32_t>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  using Limits = std::numeric_limits<std::int32_t>;
  return static_cast<std::int32_t>(detail::column_integer(statement, index, column, Limits::min(), Limits::max(), "i32"));
}

std::uint32_t ColumnForm<std::uint32_t>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  using Limits = std::numeric_limits<std::uint32_t>;
  return static_cast<std::uint32_t>(detail::column_integer(statement, index, column, 0, Limits::max(), "u32"));
}

std::int64_t ColumnForm<std::int64_t>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  using Limits = std::numeric_limits<std::int64_t>;
  return detail::column_integer(statement, index, column, Limits::min(), Limits::max(), "i64");
}

double ColumnForm<double>::read(sqlite3_stmt* statement, int index, std::string_view column) {
  const int type = sqlite3_column_type(statement, index);
  // A column declared REAL stores 3 as 3.0 and passes, but an expression such as SUM over integers
  // yields INTEGER and is refused.
  if (type != SQLITE_FLOAT) detail::raise_wrong_storage(column, "REAL", type);
  return sqlite3_column_double(statement, index);
}

}  // namespace quillon::records
