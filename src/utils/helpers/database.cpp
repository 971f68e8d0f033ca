#include "utils/helpers/database.hpp"

#include "utils/helpers/migrations.hpp"
#include "utils/helpers/store.hpp"
#include "utils/log.hpp"

namespace quillon {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::utils::helpers::database";

// The journal mode is kept in the file, so pool connections inherit WAL without setting it:
// readers then never wait for a writer. The connection becomes the pool's first (each one opened
// reads the whole schema, which start-up pays for once).
std::unique_ptr<db::Connection> create_or_open_in_wal_mode(const std::filesystem::path& database_file) {
  auto connection = std::make_unique<db::Connection>(database_file, db::OpenMode::ReadWriteCreate);
  const std::string mode = db::fetch_one(*connection, "PRAGMA journal_mode = WAL", {},
                                         [](db::Statement& row) { return row.column_text(0); });
  if (mode != "wal") {
    logging::warn(kLogTarget, "the database stays in journal mode {}; WAL is not available", mode);
  }
  return connection;
}

}  // namespace

std::shared_ptr<db::Pool> init_database(const std::filesystem::path& database_file,
                                        const std::function<void()>& on_migration_failure) {
  auto pool = db::Pool::open(database_file, {}, create_or_open_in_wal_mode(database_file));

  bool migrated = false;
  try {
    auto connection = pool->acquire();
    run_migrations(*connection);
    migrated = true;
  } catch (const std::exception&) {
    // The caller's dialog is the only report of this failure; start-up goes on.
  }
  if (!migrated && on_migration_failure) on_migration_failure();

  config_set(*pool, "conn_status", "Disconnected");
  return pool;
}

}  // namespace quillon
