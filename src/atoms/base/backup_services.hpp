#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"

namespace quillon {

// An archive that a restore does not accept: not a ZIP file, an entry that would leave its
// folder or is a link, no database, or a database that does not open. Nothing has been staged.
class BackupRefused : public Error {
 public:
  using Error::Error;
};

// "tellaro-quillon-backup-" + stamp + ".zip".
std::string backup_archive_name(std::string_view stamp);
// Whether `name` is exactly that of an archive that zip_folder had not finished: "." + an
// archive name of a local time stamp + ".part-" + six letters or digits. Such files, when no
// export is writing them, are removed by the next archive written into their folder and at start.
bool is_archive_leftover_name(std::string_view name);

// What a backup or a restore cut short by a stop or a crash left, removed at start: partial
// archives in `desktop` and in the application folder, database snapshots
// (".backup-snapshot-" + six letters or digits) and unpacked restores (".restore-" + six) in the
// application folder. Only this user's entries with exactly those names go, never a link, and
// never an archive that an export is still writing.
void remove_backup_leftovers(const AppPaths& paths, const std::filesystem::path& desktop);

// Test hook (QUILLON_TEST_HOOKS=1): while held, and for `at_most` at the longest, an archive
// being written waits before each file it adds, so that a test can stop or close the program in
// the middle of an export.
void hold_backup_archives(bool held, std::chrono::milliseconds at_most = std::chrono::milliseconds::max());

// What zip_folder writes in place of the files as they lie: `substitutes` maps an entry name to
// the file whose bytes it carries; entries named in `skipped` are left out; folders named in
// `emptied` (without the final "/") get their entry but none of their contents.
struct ArchiveOverrides {
  std::map<std::string, std::filesystem::path, std::less<>> substitutes;
  std::set<std::string, std::less<>> skipped;
  std::set<std::string, std::less<>> emptied;
};

// Writes an archive of everything below `source` (not `source` itself) at `archive_path`: one
// entry per file and folder, named by its "/"-joined path below `source` (folders end with
// "/"), in the order of a depth-first walk that lists the folder found last first; every entry
// stored (no compression) with the date 1980-01-01 00:00:00 and mode 100644 (files) or 40755
// (folders). The archive is written under a temporary name in the same folder and renamed onto
// `archive_path` (replacing a file of that name) only once it is complete; on failure nothing
// is left under either name. Throws quillon::Error.
void zip_folder(const std::filesystem::path& archive_path, const std::filesystem::path& source,
                const ArchiveOverrides& overrides = {});

// A consistent copy of the pool's database at `destination`, taken with SQLite's backup API
// inside one read transaction, so that writers go on meanwhile and every transaction committed
// before the copy began is in it. Throws quillon::Error.
void snapshot_database(db::Pool& pool, const std::filesystem::path& destination);

// The archive of main/ written into `target_folder` under backup_archive_name(local time): the
// database comes from a snapshot (its -wal, -shm and -journal files are left out, since they
// belong to the live file), .temp is an empty folder (uploads on their way into a command are
// no part of the clinic's data), everything else as it lies. Returns the archive's path. Throws
// quillon::Error when the folder is missing or cannot be written; no partial archive is left.
std::filesystem::path create_backup_archive(db::Pool& pool, const AppPaths& paths,
                                            const std::filesystem::path& target_folder);

// The relative path an archive entry name stands for, with "\" read as "/" (archives made on
// Windows); nothing for a name that is empty, absolute, names a drive, or holds a ".." part.
// `is_folder` is set for a name that ends with a separator.
std::optional<std::filesystem::path> archive_entry_path(std::string_view name, bool& is_folder);

// Unpacks every entry of the ZIP file `archive_path` into `target` (created when missing).
// Refuses (BackupRefused) a file that is not a ZIP archive, encrypted entries, links and other
// special entries, and names that archive_entry_path refuses; what was unpacked before a
// refusal stays in `target` (callers extract into a folder of their own). Throws quillon::Error
// for a failed read or write. Before anything is written it refuses an archive whose declared
// sizes overflow or would not fit on the disk, and one without a file at `required_file`
// (relative, when given).
void extract_archive(const std::filesystem::path& archive_path, const std::filesystem::path& target,
                     const std::optional<std::filesystem::path>& required_file = std::nullopt);

// Test hooks of restore_backup_archive: called once the archive is unpacked and checked, and
// once it is staged.
struct RestoreSteps {
  std::function<void()> checked;
  std::function<void()> staged;
};

// Stages the archive at `archive_path` for the next start: unpacks it into a folder of its own
// beside main, checks that it holds database/database.v2.db and that this database opens and
// passes PRAGMA quick_check, writes the safety archive of the current main folder into the
// application folder, and only then renames the unpacked folder to restore-backup (exchanging
// it atomically with one staged earlier, which is then removed). A refused or failed restore
// stages nothing and leaves an earlier staged folder as it was. Throws BackupRefused or
// quillon::Error.
void restore_backup_archive(db::Pool& pool, const AppPaths& paths, const std::filesystem::path& archive_path,
                            const RestoreSteps& steps = {});

}  // namespace quillon
