#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

// One schema migration: a forward-only batch of statements run in a transaction.
struct Migration {
  std::int64_t version;  // fourteen digits: year, month, day, hour, minute, second
  std::string description;
  std::string sql;
  // SHA-384 of `sql` when known beforehand (the embedded ones: computed at build time), else
  // empty and computed by the runner.
  db::Blob checksum = {};
};

// The bookkeeping table the runner keeps inside the database.
inline constexpr std::string_view kMigrationsTable = "_migrations";

// The migrations compiled into the program, from their file names "<version>_<description>.sql",
// in ascending version order.
std::vector<Migration> embedded_migration_list();

// SHA-384 of the exact bytes of a migration's text (48 bytes).
db::Blob migration_checksum(std::string_view sql);

// Why a migration run stopped; what() names the migration and the cause.
class MigrationError : public Error {
 public:
  enum class Kind {
    PartlyApplied,  // a bookkeeping row says success false
    Unknown,        // a recorded version is not among the migrations
    Modified,       // a recorded checksum differs from the migration's text
    Failed,         // a statement of the migration or its bookkeeping failed
  };

  MigrationError(Kind kind, std::int64_t version, const std::string& message,
                 std::source_location where = std::source_location::current())
      : Error(message, where), kind_(kind), version_(version) {}

  Kind kind() const noexcept { return kind_; }
  std::int64_t version() const noexcept { return version_; }

 private:
  Kind kind_;
  std::int64_t version_;
};

// Brings the schema up to date on one connection. Refuses a partly applied or an unknown
// recorded migration before applying anything; then, in version order, skips each recorded
// migration whose checksum matches, refuses one whose checksum differs, and applies each missing
// one together with its bookkeeping row in one transaction. The first failure ends the run
// (MigrationError, or db::SqlError when the bookkeeping itself fails); what was committed before
// it stays.
void run_migrations(db::Connection& connection,
                    const std::vector<Migration>& migrations = embedded_migration_list());

}  // namespace quillon
