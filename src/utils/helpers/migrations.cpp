/*
 * Brings a database's schema up to date from an ordered list of SQL migrations and records each
 * one in a bookkeeping table. The embedded files are parsed into Migration values carrying digests
 * made at build time; the runner computes a digest only where none is given. A run first checks
 * the list itself, then the recorded rows, and only then walks the list in version order,
 * comparing or applying. The recorded checksums tie the database to the exact text that was run,
 * so editing an applied migration stops later runs.
 */
#include "utils/helpers/migrations.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/shared_library.hpp"
#include "utils/embedded.hpp"

namespace quillon {
namespace {

// Splits at the first underscore, so the description may hold more of them:
// "20240102030405_add_papers.sql" gives version 20240102030405 and description "add_papers".
Migration parse_embedded(const EmbeddedFile& file) {
  const std::string_view name = file.key;
  const auto separator = name.find('_');
  constexpr std::string_view kSuffix = ".sql";
  // The suffix is checked before its length is subtracted, so the subtraction cannot wrap. An
  // empty description passes: for "1_.sql" the last test compares 2 with 2.
  if (separator == std::string_view::npos || separator == 0 || !name.ends_with(kSuffix) ||
      separator + 1 > name.size() - kSuffix.size()) {
    throw Error(
        fmt::format("embedded migration \"{}\" is not named <version>_<description>.sql", name));
  }
  const std::string_view digits = name.substr(0, separator);
  // Eighteen digits always fit in 64 signed bits, so the stoll below cannot overflow. The digit
  // test also keeps out signs and spaces, which stoll would accept.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 18) {
    throw Error(fmt::format("embedded migration \"{}\" has no numeric version", name));
  }
  Migration migration;
  migration.version = std::stoll(std::string(digits));
  migration.description =
      std::string(name.substr(separator + 1, name.size() - kSuffix.size() - separator - 1));
  migration.sql = std::string(file.bytes);
  // The digest from the build spares the start-up OpenSSL's initialisation.
  for (std::size_t i = 0; i + 1 < file.sha384.size(); i += 2) {
    // Two hex digits make one byte, "0a" giving 10, so 96 digits give the 48 bytes of a SHA-384.
    // An empty digest leaves the checksum empty, and run_migrations then computes it.
    migration.checksum.push_back(static_cast<std::uint8_t>(std::stoi(std::string(file.sha384.substr(i, 2)), nullptr, 16)));
  }
  return migration;
}

// Runs at the start of each migration run, so it must do nothing when the table is already there.
void create_bookkeeping_table(db::Connection& connection) {
  connection.exec(
      fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                  "    version BIGINT PRIMARY KEY,\n"
                  "    description TEXT NOT NULL,\n"
                  "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                  "    success BOOLEAN NOT NULL,\n"
                  "    checksum BLOB NOT NULL,\n"
                  "    execution_time BIGINT NOT NULL\n"
                  ")",
                  kMigrationsTable));
}

// The statements and their row are committed together, so a version is not recorded without its
// changes. The row carries -1 as execution time until the update after the commit; if that update
// fails, the migration stays applied and recorded with -1.
void apply(db::Connection& connection, const Migration& migration, const db::Blob& checksum) {
  const auto started = std::chrono::steady_clock::now();
  try {
    // Declared inside the try block, so the transaction object is destroyed before the handler
    // builds its error.
    db::Transaction transaction(connection);
    connection.exec(migration.sql);
    db::execute(connection,
                fmt::format("INSERT INTO {} (version, description, success, checksum, "
                            "execution_time) VALUES (?, ?, TRUE, ?, -1)",
                            kMigrationsTable),
                {migration.version, migration.description, checksum});
    transaction.commit();
  } catch (const std::exception& failure) {
    throw MigrationError(
        MigrationError::Kind::Failed, migration.version,
        fmt::format("while executing migration {}: {}", migration.version, failure.what()));
  }
  // Measured after the commit, so the commit's own time is counted, and on a steady clock that
  // changes to the system time do not disturb.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  db::execute(connection,
              fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", kMigrationsTable),
              {static_cast<std::int64_t>(elapsed.count()), migration.version});
}

}  // namespace

std::vector<Migration> embedded_migration_list() {
  std::vector<Migration> migrations;
  for (const EmbeddedFile& file : embedded_migrations()) migrations.push_back(parse_embedded(file));
  // Sorts by number, not by text: as text "10_b.sql" would come before "9_a.sql".
  std::sort(migrations.begin(), migrations.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  return migrations;
}

db::Blob migration_checksum(std::string_view sql) {
  // The embedded migrations carry digests made at build time; libcrypto is loaded only for others.
  struct Sha384 {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha384) sha384 = nullptr;
  };
  const auto& crypto = platform::load_once<Sha384>("libcrypto.so.3", [](platform::SharedLibrary& library, Sha384& sha) {
    library.resolve("EVP_Digest", sha.digest);
    library.resolve("EVP_sha384", sha.sha384);
  });
  if (!crypto.failure.empty()) throw Error(fmt::format("SHA-384 digest failed: {}", crypto.failure));
  const Sha384& sha = crypto.functions;
  // The buffer has room for the largest digest OpenSSL produces and is cut to the size reported,
  // 48 bytes for SHA-384.
  db::Blob digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (sha.digest(sql.data(), sql.size(), digest.data(), &size, sha.sha384(), nullptr) != 1) {
    throw Error("SHA-384 digest failed");
  }
  digest.resize(size);
  return digest;
}

void run_migrations(db::Connection& connection, const std::vector<Migration>& migrations) {
  // Pointers are sorted instead of the migrations, which leaves the caller's list as it is and
  // copies no SQL text.
  std::vector<const Migration*> ordered;
  for (const Migration& migration : migrations) ordered.push_back(&migration);
  std::sort(ordered.begin(), ordered.end(),
            [](const Migration* a, const Migration* b) { return a->version < b->version; });
  // After sorting, equal versions are neighbours: 3, 1, 3 becomes 1, 3, 3. This is checked before
  // the database is touched.
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    if (ordered[i]->version == ordered[i - 1]->version) {
      throw Error(fmt::format("migration {} is listed twice", ordered[i]->version));
    }
  }

  create_bookkeeping_table(connection);

  const auto partly_applied = db::fetch_optional(
      connection,
      fmt::format("SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1",
                  kMigrationsTable),
      {}, [](db::Statement& row) { return row.column_int64(0); });
  if (partly_applied) {
    throw MigrationError(MigrationError::Kind::PartlyApplied, *partly_applied,
                         fmt::format("migration {} is partially applied; fix and remove its row "
                                     "from the table {}",
                                     *partly_applied, kMigrationsTable));
  }

  std::map<std::int64_t, db::Blob> recorded;
  for (auto& [version, checksum] : db::fetch_all(
           connection,
           fmt::format("SELECT version, checksum FROM {} ORDER BY version", kMigrationsTable), {},
           [](db::Statement& row) { return std::pair(row.column_int64(0), row.column_blob(1)); })) {
    recorded.emplace(version, std::move(checksum));
  }

  // A database that records 1, 2 and 3 is refused by a program that knows only 1 and 2, as happens
  // when an older build opens a newer database.
  for (const auto& [version, checksum] : recorded) {
    const bool known = std::any_of(ordered.begin(), ordered.end(),
                                   [&](const Migration* m) { return m->version == version; });
    if (!known) {
      throw MigrationError(MigrationError::Kind::Unknown, version,
                           fmt::format("migration {} was previously applied but is missing in "
                                       "the resolved migrations",
                                       version));
    }
  }

  for (const Migration* migration : ordered) {
    // Needed for recorded migrations too, since the comparison below is against the digest of the
    // present text.
    const db::Blob checksum =
        migration->checksum.empty() ? migration_checksum(migration->sql) : migration->checksum;
    const auto found = recorded.find(migration->version);
    // Any version without a row is applied, even below the highest recorded one: with 1 and 3
    // recorded and 1, 2, 3 listed, 2 runs now.
    if (found == recorded.end()) {
      apply(connection, *migration, checksum);
    } else if (found->second != checksum) {
      // Found only when the walk reaches this version, so missing migrations with lower versions
      // have already been committed by then.
      throw MigrationError(MigrationError::Kind::Modified, migration->version,
                           fmt::format("migration {} was previously applied but has been modified",
                                       migration->version));
    }
  }
}

}  // namespace quillon
