#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utils/helpers/db.hpp"
#include "utils/helpers/migrations.hpp"
#include "utils/records/records.hpp"

namespace quillon::testing {

// An in-memory database with the program's schema.
class SchemaDatabase {
 public:
  SchemaDatabase() : connection_(":memory:", db::OpenMode::ReadWriteCreate) { run_migrations(connection_); }

  void exec(std::string_view sql) { connection_.exec(sql); }

  // Every row of `sql`, each read with the record's row reader.
  template <class T>
  std::vector<T> rows(std::string_view sql) {
    db::Statement statement = connection_.prepare(sql);
    std::vector<T> result;
    while (statement.step()) result.push_back(records::read_row<T>(statement.raw()));
    return result;
  }

  template <class T>
  T row(std::string_view sql) {
    std::vector<T> all = rows<T>(sql);
    if (all.empty()) throw std::runtime_error("no row");
    return all.front();
  }

  // The error text of reading the first row of `sql` as a T; "" when it reads.
  template <class T>
  std::string row_error(std::string_view sql) {
    try {
      row<T>(sql);
    } catch (const records::RowError& error) {
      return error.what();
    }
    return "";
  }

 private:
  db::Connection connection_;
};

// The error text of reading JSON text as a T, with its position; "" when it reads.
template <class T>
std::string text_error(std::string_view text) {
  try {
    records::read_json_text<T>(text);
  } catch (const records::ReadError& error) {
    return error.what();
  }
  return "";
}

// The error text of reading a parsed value as a T, as a command argument is read; "" when it
// reads.
template <class T>
std::string value_error(std::string_view text) {
  try {
    records::read_json<T>(nlohmann::json::parse(text));
  } catch (const records::ReadError& error) {
    return error.what();
  }
  return "";
}

// Reads JSON text as a T and writes it back.
template <class T>
std::string round_trip(std::string_view text) {
  return records::to_json_text(records::read_json_text<T>(text));
}

// The module that declares a record's binding ("src/atoms/patients/models").
template <class T>
std::string binding_module() {
  return records::module_of(records::type_info_of<T>().where.file_name());
}

}  // namespace quillon::testing
