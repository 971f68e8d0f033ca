#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/records/record.hpp"

// Reading a record from one result row: every member from the column of its snake_case name
// (or the name that Naming<T>::column gives), in declaration order; the first failing column
// ends the read. Columns that no member names are ignored.
namespace quillon::records {

enum class RowErrorKind { MissingColumn, Decode, NoRows };

class RowError : public Error {
 public:
  RowError(RowErrorKind kind, std::string text, std::string column = {});

  RowErrorKind kind() const noexcept { return kind_; }
  // The column named by the error (empty for NoRows).
  const std::string& column() const noexcept { return column_; }

 private:
  RowErrorKind kind_;
  std::string column_;
};

// "no column found for name: {column}"
RowError missing_column(std::string_view column);
// "error occurred while decoding column \"{column}\": {cause}"
RowError decode_error(std::string_view column, std::string_view cause);
// "no rows returned by a query that expected to return at least one row" (fetch one).
RowError no_rows();

// The index of the result column with exactly this name, or -1.
int find_column(sqlite3_stmt* statement, std::string_view name);

// The storage-class word for a decode error's cause ("INTEGER", "REAL", "TEXT", "BLOB", "NULL").
std::string_view storage_class_name(int type);

namespace detail {
[[noreturn]] void raise_wrong_storage(std::string_view column, std::string_view expected, int found);
std::int64_t column_integer(sqlite3_stmt* statement, int index, std::string_view column,
                            std::int64_t minimum, std::int64_t maximum, std::string_view type_name);
}  // namespace detail

// ColumnForm<T>::read(statement, index, column): a column value whose storage class is not NULL.
// ColumnForm<T>::empty(): the value of a NULL.
template <class T>
struct ColumnForm;

// TEXT only, valid UTF-8.
template <>
struct ColumnForm<std::string> {
  static std::string read(sqlite3_stmt* statement, int index, std::string_view column);
  static std::string empty() { return {}; }
};

// INTEGER; any value other than 0 is true.
template <>
struct ColumnForm<bool> {
  static bool read(sqlite3_stmt* statement, int index, std::string_view column);
  static bool empty() { return false; }
};

template <>
struct ColumnForm<std::int32_t> {
  static std::int32_t read(sqlite3_stmt* statement, int index, std::string_view column);
  static std::int32_t empty() { return 0; }
};

template <>
struct ColumnForm<std::uint32_t> {
  static std::uint32_t read(sqlite3_stmt* statement, int index, std::string_view column);
  static std::uint32_t empty() { return 0; }
};

template <>
struct ColumnForm<std::int64_t> {
  static std::int64_t read(sqlite3_stmt* statement, int index, std::string_view column);
  static std::int64_t empty() { return 0; }
};

// REAL only: an INTEGER value fails.
template <>
struct ColumnForm<double> {
  static double read(sqlite3_stmt* statement, int index, std::string_view column);
  static double empty() { return 0.0; }
};

// NULL is absent.
template <class X>
struct ColumnForm<std::optional<X>> {
  static std::optional<X> read(sqlite3_stmt* statement, int index, std::string_view column) {
    return ColumnForm<X>::read(statement, index, column);
  }
  static std::optional<X> empty() { return std::nullopt; }
};

// A value set stored as the text of its variant's name.
template <ValueSet T>
struct ColumnForm<T> {
  static T read(sqlite3_stmt* statement, int index, std::string_view column) {
    const std::string text = ColumnForm<std::string>::read(statement, index, column);
    std::optional<T> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto variant) {
      if (!found && text == variant.name) found = variant.value;
    });
    if (!found) throw decode_error(column, "unknown variant `" + text + "`");
    return *found;
  }
  static T empty() { return T{}; }
};

// Reads the value of column `column` of the current row into `value`. Throws RowError.
template <class X>
void read_column(sqlite3_stmt* statement, std::string_view column, X& value) {
  const int index = find_column(statement, column);
  if (index < 0) throw missing_column(column);
  if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
    value = ColumnForm<X>::empty();
  } else {
    value = ColumnForm<X>::read(statement, index, column);
  }
}

// Reads the current row of `statement` (after sqlite3_step returned SQLITE_ROW) into a T.
// Throws RowError.
template <Record T>
T read_row(sqlite3_stmt* statement) {
  T record{};
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    using D = decltype(member);
    read_column(statement, MemberNames<T, D>::column, record.*D::pointer);
  });
  return record;
}

}  // namespace quillon::records
