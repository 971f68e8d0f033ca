#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "utils/helpers/db.hpp"

namespace quillon {

// The database step of start-up: creates the file when missing and puts it in WAL mode, opens
// the pool, migrates the schema, and writes "conn_status" = "Disconnected" to the config store.
// When the migration run fails, `on_migration_failure` is called (the caller shows the warning
// dialog) and start-up goes on with the schema as far as it got; nothing is logged here about it.
// Every other failure (the file, the pool, the config write) throws.
std::shared_ptr<db::Pool> init_database(const std::filesystem::path& database_file,
                                        const std::function<void()>& on_migration_failure);

}  // namespace quillon
