#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/migrations.hpp"

namespace quillon::testing {

// A database file in its own temporary folder.
struct DatabaseFile {
  TempDir dir;
  std::filesystem::path path = dir / "database.v2.db";

  // A fresh database brought up by the start-up step; fails the test when the migrations fail.
  std::shared_ptr<db::Pool> start() {
    bool failed = false;
    auto pool = init_database(path, [&] { failed = true; });
    if (failed) throw std::runtime_error("migrations failed");
    return pool;
  }

  db::Connection connect() { return db::Connection(path, db::OpenMode::ReadWriteCreate); }

  // Applies the first `count` embedded migrations only (a database of an earlier version).
  void migrate_first(std::size_t count) {
    auto migrations = embedded_migration_list();
    migrations.resize(count);
    auto connection = connect();
    run_migrations(connection, migrations);
  }
};

inline std::int64_t scalar_int(db::Connection& connection, const std::string& sql) {
  return db::fetch_one(connection, sql, {}, [](db::Statement& row) { return row.column_int64(0); });
}

inline std::string scalar_text(db::Connection& connection, const std::string& sql) {
  return db::fetch_one(connection, sql, {}, [](db::Statement& row) { return row.column_text(0); });
}

inline std::vector<std::string> column_names(db::Connection& connection, const std::string& table) {
  return db::fetch_all(connection, "SELECT name FROM pragma_table_info(?) ORDER BY cid", {table},
                       [](db::Statement& row) { return row.column_text(0); });
}

}  // namespace quillon::testing
