/*
 * Exercises export, clean-up, name checking and restore of backups against real folders, a real
 * SQLite database and, in one test, the whole program run twice. The Station fixture supplies an
 * application folder, a pool and a desktop; tests fill these, export an archive, then read its raw
 * directory or unpack it. Several restore tests compare digests of whole folders before and after,
 * with the pool closed whenever the live data is read. Crashes are played by forked children that
 * die without clean-up. The last part writes ZIP bytes by hand, so that declared sizes can differ
 * from the content.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "atoms/base/backup_services.hpp"
#include "backup/backup_support.hpp"
#include "helpers/scoped_env.hpp"
#include "support/compress.hpp"
#include "support/files.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "utils/helpers/database.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveBuilder;
using testing::central_directory;
using testing::file_bytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text_file;

// A folder's content: every file with its size and a digest of its bytes, every folder as
// "<name>/". SQLite's -wal and -shm files are left out: they come and go with connections.
using Tree = std::map<std::string, std::string>;

// A missing folder gives the same empty tree as an empty one. The digests come from std::hash, so
// trees are comparable within one run of the tests and are not meant to be stored.
Tree tree_of(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      const std::string bytes = file_bytes(entry.path());
      tree[name] = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return tree;
}

// Looks at one level only and lists folders and hidden names as well, so an empty result means
// that not even a temporary file is there. The order is whatever the file system gives.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// Finished archives only: a partial one is hidden by its leading dot and ends in ".part-" and a
// suffix.
std::vector<fs::path> archives_in(const fs::path& folder) {
  std::vector<fs::path> archives;
  for (const auto& file : files_in(folder)) {
    if (file.extension() == ".zip" && !file.filename().string().starts_with(".")) archives.push_back(file);
  }
  return archives;
}

std::int64_t scalar(db::Connection& connection, const std::string& sql) {
  return db::fetch_one(connection, sql, {}, [](db::Statement& row) { return row.column_int64(0); });
}

std::string text_of(db::Connection& connection, const std::string& sql) {
  return db::fetch_one(connection, sql, {}, [](db::Statement& row) { return row.column_text(0); });
}

// The files of one station: its application folder under a temporary XDG_DATA_HOME, the
// database brought up as at start, and a desktop folder.
class Station : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration below, so both environment variables
  // already point into the temporary folder when ensure_app_folders runs. Moving paths_ above them
  // would let the test work on the real user's folders.
  Station()
      : data_home_("XDG_DATA_HOME", (root_ / "data").string()),
        home_("HOME", (root_ / "home").string()),
        paths_(ensure_app_folders()),
        desktop_(root_ / "Desktop") {
    fs::create_directories(desktop_);
    // The callback throws, so a failed migration ends the set-up and the test body never runs on a
    // half-made database.
    pool_ = init_database(paths_.database_file_path, [] { throw std::runtime_error("migrations failed"); });
  }

  // Inserts or overwrites a single row, so a test can call it again to tell the state in an
  // archive from the state after it.
  void set_marker(const std::string& value) {
    db::execute(*pool_, "INSERT INTO config (key, value) VALUES ('backup-test', ?) "
                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                {value});
  }

  fs::path export_archive() { return create_backup_archive(*pool_, paths_, desktop_); }

  // The database's bytes as one file (what is still in the WAL included).
  std::string database_bytes() {
    const fs::path copy = root_ / "database-copy.db";
    // Goes through a snapshot because reading the live file alone would miss pages that are still
    // in the WAL.
    snapshot_database(*pool_, copy);
    std::string bytes = file_bytes(copy);
    fs::remove(copy);
    return bytes;
  }

  // Stops the pool and drops its files, so that the folder can be compared byte for byte.
  void close_pool() { pool_.reset(); }

  // Declared first and therefore destroyed last: the pool closes its files and the environment is
  // put back before the folder is deleted.
  TempDir root_;
  ScopedEnv data_home_;
  ScopedEnv home_;
  AppPaths paths_;
  fs::path desktop_;
  std::shared_ptr<db::Pool> pool_;
};

using BackupExport = Station;

// Checks the archive twice: field by field in its central directory, then by unpacking it and
// opening the database inside.
TEST_F(BackupExport, ArchiveHoldsEveryEntryOfMainStoredDatedFirstOfJanuary1980) {
  write_text_file(paths_.assets_papers_path / "paper-1.jpeg", "picture");
  write_text_file(paths_.assets_papers_path / "nested" / "paper-2.pdf", std::string(70000, 'p'));
  write_text_file(paths_.assets_dir_path / "print-paper-3.png", "template");
  write_text_file(paths_.temp_dir_path / "upload.txt", "upload");
  fs::create_directories(paths_.assets_dir_path / "empty");
  set_marker("exported");

  const fs::path archive = export_archive();

  EXPECT_EQ(archive.parent_path(), desktop_);
  EXPECT_TRUE(std::regex_match(archive.filename().string(),
                               std::regex(R"(tellaro-quillon-backup-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip)")));
  // The listing includes hidden names, so a forgotten partial archive would make it longer than
  // this one element.
  EXPECT_EQ(files_in(desktop_), std::vector<fs::path>{archive}) << "no temporary file is left beside it";

  const auto entries = central_directory(archive);
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.method, 0) << entry.name << " is stored";
    // A DOS date packs the day into bits 0 to 4, the month into bits 5 to 8 and the years since
    // 1980 above them: 0x0021 is 32 + 1, month 1 and day 1 of year 0.
    EXPECT_EQ(entry.dos_date, 0x0021) << entry.name;
    EXPECT_EQ(entry.dos_time, 0) << entry.name;
    EXPECT_EQ(entry.made_by >> 8, 3) << entry.name << " is made on Unix";
    // The upper half holds the Unix mode with its type bits: 040755 is a folder, 0100644 a plain
    // file. Folder entries are recognised by the slash at the end of their name.
    EXPECT_EQ(entry.external_attributes >> 16, entry.name.ends_with('/') ? 040755u : 0100644u) << entry.name;
    // 0x0001 is the id of the ZIP64 extra field.
    EXPECT_EQ(std::count(entry.extra_ids.begin(), entry.extra_ids.end(), 0x0001), 0) << entry.name << " has no ZIP64 field";
  }
  // The folder of uploads is kept, empty: an upload is no part of the clinic's data.
  const std::set<std::string> expected{".temp/",
                                       "assets/",
                                       "assets/empty/",
                                       "assets/papers/",
                                       "assets/papers/nested/",
                                       "assets/papers/nested/paper-2.pdf",
                                       "assets/papers/paper-1.jpeg",
                                       "assets/print-paper-3.png",
                                       "database/",
                                       "database/database.v2.db"};
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << "no -wal or -shm file of the live database";
  // The set above swallows duplicates; comparing the counts catches an entry written twice.
  EXPECT_EQ(names.size(), expected.size());
  // The walk writes a folder's entry before anything inside it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Starts before the last character to skip a folder's own slash: for "assets/papers/", 14
    // characters long, the search begins at index 12 and finds the slash at 6, which gives the
    // parent "assets/". A name without a parent is passed over.
    const auto slash = names[i].rfind('/', names[i].size() - 2);
    if (slash == std::string::npos) continue;
    const std::string parent = names[i].substr(0, slash + 1);
    // A parent that is missing altogether fails too, since find then returns the end, which lies
    // beyond i.
    EXPECT_LT(std::find(names.begin(), names.end(), parent) - names.begin(), std::ptrdiff_t(i)) << names[i];
  }

  TempDir unpacked;
  extract_archive(archive, unpacked.path());
  EXPECT_EQ(file_bytes(unpacked / "assets/papers/nested/paper-2.pdf"), std::string(70000, 'p'));
  EXPECT_TRUE(fs::is_directory(unpacked / ".temp"));
  EXPECT_FALSE(fs::exists(unpacked / ".temp/upload.txt"));
  db::Connection restored(unpacked / "database/database.v2.db");
  EXPECT_EQ(text_of(restored, "SELECT value FROM config WHERE key = 'backup-test'"), "exported");
  EXPECT_EQ(text_of(restored, "PRAGMA quick_check"), "ok");
}

// Each writer inserts 1, 2, 3 and so on, and the counters read just before and after the export
// bound what the copy may hold.
TEST_F(BackupExport, SnapshotTakenWhileFourWritersInsertHoldsEveryRowCommittedBeforeIt) {
  db::execute(*pool_, "CREATE TABLE writes (id INTEGER PRIMARY KEY, writer INTEGER NOT NULL, n INTEGER NOT NULL)");
  // Enough pages that the copy takes a while, during which the writers go on.
  db::execute(*pool_, "CREATE TABLE bulk (data BLOB)");
  // 3000 rows of 16000 random bytes make about 48 MB.
  db::execute(*pool_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "INSERT INTO bulk SELECT randomblob(16000) FROM n");
  constexpr int kWriters = 4;
  // Holds, for each writer, the last n whose insert has returned; atomic because the main thread
  // reads it while the writers run.
  std::array<std::atomic<std::int64_t>, kWriters> committed{};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (std::int64_t n = 1; !stop;) {
        // Taken anew in each round and given back at its end, so a writer does not keep a
        // connection between inserts.
        auto connection = pool_->acquire();
        try {
          db::execute(*connection, "INSERT INTO writes (writer, n) VALUES (?, ?)", {w, n});
        } catch (const std::exception&) {
          // Four writers on a loaded machine can outwait the busy time-out; the same row is tried again.
          continue;
        }
        // Advances n only after a successful insert. A failed one repeats the same n, which keeps
        // each writer's numbers free of gaps; the count check below rests on that.
        committed[w] = n++;
      }
    });
  }
  while (committed[0] < 200 || committed[3] < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Rows counted here were committed before the export began, so the copy must contain them. With
  // before at 210 and after at 260, a newest row of 230 passes and one of 205 does not.
  std::array<std::int64_t, kWriters> before{};
  for (int w = 0; w < kWriters; ++w) before[w] = committed[w];
  const fs::path archive = export_archive();
  // Read while the writers are still running and before stop is set, so the difference from before
  // covers the export and not the time spent shutting down.
  std::array<std::int64_t, kWriters> after{};
  for (int w = 0; w < kWriters; ++w) after[w] = committed[w];
  stop = true;
  for (auto& writer : writers) writer.join();

  TempDir unpacked;
  extract_archive(archive, unpacked.path());
  db::Connection restored(unpacked / "database/database.v2.db");
  EXPECT_EQ(text_of(restored, "PRAGMA integrity_check"), "ok");
  for (int w = 0; w < kWriters; ++w) {
    const std::string writer = std::to_string(w);
    // A writer without rows gives 0 here and not NULL, so the comparisons fail with a readable
    // number.
    const auto newest = scalar(restored, "SELECT coalesce(max(n), 0) FROM writes WHERE writer = " + writer);
    EXPECT_GE(newest, before[w]) << "writer " << w;
    EXPECT_LE(newest, after[w]) << "writer " << w;
    // A transaction is in the copy whole or not at all, and so is every one before it.
    EXPECT_EQ(scalar(restored, "SELECT count(*) FROM writes WHERE writer = " + writer), newest) << "writer " << w;
  }
  std::int64_t during = 0;
  for (int w = 0; w < kWriters; ++w) during += after[w] - before[w];
  EXPECT_GT(during, 0) << "the writers were not held up by the copy";
}

TEST_F(BackupExport, UnwritableOrMissingFolderFailsWithClearTextAndLeavesNoArchive) {
  {
    // The inner scope ends the lock before the second half of the test and before the fixture
    // deletes the folder.
    testing::UnwritableFolder locked(desktop_);
    if (!locked.applied()) GTEST_SKIP() << "cannot make a folder unwritable here";
    try {
      export_archive();
      ADD_FAILURE() << "the export went through";
    } catch (const Error& failure) {
      // The message has to name the folder, so that the user learns which one could not be
      // written.
      EXPECT_NE(std::string(failure.what()).find(desktop_.string()), std::string::npos) << failure.what();
    }
  }
  EXPECT_TRUE(files_in(desktop_).empty());

  try {
    create_backup_archive(*pool_, paths_, root_ / "no-desktop");
    ADD_FAILURE() << "the export went through";
  } catch (const Error& failure) {
    EXPECT_EQ(std::string(failure.what()), "The folder " + (root_ / "no-desktop").string() + " does not exist");
  }
  // A missing target must be reported, not created.
  EXPECT_FALSE(fs::exists(root_ / "no-desktop"));
  // Both failed exports must also have removed the database snapshot they work from, which lives
  // in the application folder under this prefix.
  for (const auto& file : files_in(paths_.app_dir)) {
    EXPECT_FALSE(file.filename().string().starts_with(".backup-snapshot-")) << file;
  }
}

TEST_F(BackupExport, FailureHalfwayLeavesNothingUnderEitherName) {
  write_text_file(paths_.assets_papers_path / "a.pdf", "first");
  // Sparse: four gibibytes that take no room on the disk, and more than an entry may hold.
  {
    std::ofstream huge(paths_.assets_papers_path / "huge.pdf", std::ios::binary);
    // Seeking to 0xFFFFFFFF and writing one byte gives 4,294,967,296 bytes, one more than a 32-bit
    // size field can express.
    huge.seekp(std::streamoff(0xFFFFFFFFll));
    huge.put('x');
  }
  try {
    export_archive();
    ADD_FAILURE() << "the export went through";
  } catch (const Error& failure) {
    EXPECT_NE(std::string(failure.what()).find("4 GiB"), std::string::npos) << failure.what();
  }
  // Hidden names are listed too, so this covers the final name as well as the temporary one.
  EXPECT_TRUE(files_in(desktop_).empty());
}

// First makes a genuine leftover by killing an export, then surrounds it with invented names, and
// expects the next export to delete the leftovers and nothing else.
TEST_F(BackupExport, AnExportRemovesOnlyThePartialArchivesThatKilledExportsLeft) {
  // An export killed while it writes: the file-size limit ends the child with a signal, as a kill
  // would, with no clean-up run.
  write_text_file(paths_.assets_papers_path / "paper-1.pdf", std::string(1 << 20, 'p'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Being killed by this signal would normally write a core file; a limit of zero prevents that.
    const rlimit no_core{0, 0};
    // 64 KiB against a paper of 1 MiB: the limit is hit in the middle of writing. The default
    // action set for SIGXFSZ below then kills the process, where an ignored signal would merely
    // make the write fail.
    const rlimit small{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    // Should zip_folder return or throw, the child leaves with code 1 and the WIFSIGNALED check in
    // the parent fails. Using _exit keeps the child from running the parent's destructors and the
    // remaining tests.
    try {
      zip_folder(desktop_ / backup_archive_name("2026-03-05T10-07-08"), paths_.main_dir);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const auto killed = files_in(desktop_);
  // The killed child leaves exactly its partial file, whose real name must match the pattern that
  // the clean-up looks for.
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_TRUE(is_archive_leftover_name(killed[0].filename().string())) << killed[0];

  // A partial archive is named with a dot, the final name, ".part-" and six letters or digits; the
  // lists below vary one piece of that at a time.
  const std::string partial = "." + backup_archive_name("2026-03-05T10-07-09") + ".part-";
  const std::vector<std::string> leftovers = {partial + "Ab3dEf", partial + "000000"};
  const std::vector<std::string> kept_files = {
      partial + "Ab3dE",                                   // not what mkstemp makes
      partial + "Ab3dEf.keep",
      partial.substr(1) + "Ab3dEf",                        // not hidden
      ".tellaro-quillon-backup-notes.zip.part-Ab3dEf",     // no time stamp
      backup_archive_name("2026-03-05T10-07-09"),          // a finished export
      ".my-backup.zip.part-Ab3dEf",
      "letter.txt",
  };
  for (const auto& name : leftovers) write_text_file(desktop_ / name, std::string(100000, 'z'));
  for (const auto& name : kept_files) write_text_file(desktop_ / name, "the user's");
  // Same names, but not this user's plain files, or still being written by another export.
  write_text_file(root_ / "elsewhere.txt", "linked");
  // The name matches but the entry is a link, and neither the link nor the file it points to may
  // be deleted.
  fs::create_symlink(root_ / "elsewhere.txt", desktop_ / (partial + "Link00"));
  fs::create_directory(desktop_ / (partial + "Fold00"));
  write_text_file(desktop_ / (partial + "Other0"), "another user's");
  // Giving a file to another user needs root's rights; without them the test stops here.
  ASSERT_EQ(::chown((desktop_ / (partial + "Other0")).c_str(), 4242, 4242), 0);
  write_text_file(desktop_ / (partial + "Busy00"), "being written");
  const int busy = ::open((desktop_ / (partial + "Busy00")).c_str(), O_RDONLY | O_CLOEXEC);
  // A flock belongs to the open file description, so the export, opening the file for itself,
  // meets the lock even within the same process. The descriptor must stay open until the export
  // has returned.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  const fs::path archive = export_archive();
  ::close(busy);

  // symlink_status does not follow links, so a dangling link would still count as present.
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(desktop_ / name))) << name;
  for (const auto& name : kept_files) EXPECT_TRUE(fs::exists(desktop_ / name)) << name;
  for (const char* suffix : {"Link00", "Fold00", "Other0", "Busy00"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(desktop_ / (partial + suffix)))) << suffix;
  }
  // The genuine leftover of the killed child goes the same way as the invented ones.
  EXPECT_FALSE(fs::exists(killed[0]));
  EXPECT_EQ(testing::read_text_file(root_ / "elsewhere.txt"), "linked");
  EXPECT_TRUE(fs::exists(archive));
}

// What a killed export or restore left is removed at the next start, in the application folder as
// on the desktop; only the exact names the program gives its temporaries, as this user's own
// plain files (snapshots, partial archives) and folders (unpacked restores).
TEST_F(BackupExport, AStartRemovesOnlyWhatInterruptedBackupsAndRestoresLeft) {
  const std::string partial = "." + backup_archive_name("2026-03-05T10-07-09") + ".part-";
  write_text_file(root_ / "elsewhere" / "file.txt", "linked");
  struct Case {
    std::string name;
    fs::path place;
    enum Kind { File, Folder, Link } kind;
    // True where the clean-up must delete the entry, false where it must leave it alone.
    bool removed;
  };
  const fs::path app = paths_.app_dir;
  const std::vector<Case> cases = {
      {".backup-snapshot-Ab3dEf", app, Case::File, true},
      {".restore-Zz9yX8", app, Case::Folder, true},
      {partial + "Q1w2E3", app, Case::File, true},  // a safety archive cut short
      {partial + "R4t5Y6", desktop_, Case::File, true},
      {".backup-snapshot-Ab3dE", app, Case::File, false},  // not what mkstemp makes
      {".backup-snapshot-Ab3dEfg", app, Case::File, false},
      {".backup-snapshot-Ab-dEf", app, Case::File, false},
      {".backup-snapshot-Ab3dEf.keep", app, Case::File, false},
      {".backup-snapshot-Fold00", app, Case::Folder, false},  // a snapshot is a file
      {".restore-Ab3dEf", app, Case::File, false},            // an unpacked restore is a folder
      {".restore-my-old", app, Case::Folder, false},
      {".backup-snapshot-Link00", app, Case::Link, false},
      {".restore-Link00", app, Case::Link, false},
      {"restore-backup", app, Case::Folder, false},  // a staged restore waits for the next start
      {".backup-snapshot-Ab3dEf", desktop_, Case::File, false},  // snapshots are never put there
      {".restore-Zz9yX8", desktop_, Case::Folder, false},
      {"tellaro-quillon-backup-2026-03-05T10-07-09.zip", desktop_, Case::File, false},
  };
  for (const auto& c : cases) {
    const fs::path path = c.place / c.name;
    switch (c.kind) {
      case Case::File: write_text_file(path, "bytes"); break;
      // The folder gets a file inside, so its removal has to be recursive.
      case Case::Folder: write_text_file(path / "inside.txt", "bytes"); break;
      case Case::Link: fs::create_symlink(root_ / "elsewhere", path); break;
    }
  }
  remove_backup_leftovers(paths_, desktop_);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(c.place / c.name)), !c.removed) << c.place / c.name;
  }
  // The links lead to this folder; a clean-up that followed them would have emptied it.
  EXPECT_EQ(testing::read_text_file(root_ / "elsewhere" / "file.txt"), "linked");
  EXPECT_TRUE(fs::exists(paths_.database_file_path));
}

// A table fixes the answer for known names, then random ones check the general rule that an
// accepted path lies strictly below its target.
TEST(ArchiveEntryPath, NamesThatLeaveTheFolderAreRefusedAndWindowsSeparatorsRead) {
  struct Case {
    std::string name;
    // Empty where the name must be refused.
    std::optional<std::string> path;
    // Whether the name ends in a separator; compared only for accepted names.
    bool folder;
  };
  const std::vector<Case> cases{
      {"database/database.v2.db", "database/database.v2.db", false},
      {"database/", "database", true},
      {"assets\\papers\\paper.pdf", "assets/papers/paper.pdf", false},
      {"assets\\papers\\", "assets/papers", true},
      {".temp/", ".temp", true},
      {"./a//b", "a/b", false},
      {"..data", "..data", false},
      {"../evil", std::nullopt, false},
      {"..\\evil", std::nullopt, false},
      {"a/../../evil", std::nullopt, false},
      {"a/..", std::nullopt, false},
      {"/etc/passwd", std::nullopt, false},
      {"\\etc\\passwd", std::nullopt, false},
      {"C:\\Windows\\evil", std::nullopt, false},
      {"c:evil", std::nullopt, false},
      {"", std::nullopt, false},
      {"/", std::nullopt, true},
      {"./", std::nullopt, true},
  };
  for (const auto& c : cases) {
    bool folder = false;
    const auto path = archive_entry_path(c.name, folder);
    // Compared in generic form, with forward slashes, since that is how the table writes its
    // paths.
    EXPECT_EQ(path ? std::optional(path->generic_string()) : std::nullopt, c.path) << c.name;
    if (c.path) {
      EXPECT_EQ(folder, c.folder) << c.name;
    }
  }

  // Whatever the name, an accepted path stays below the folder it is unpacked into.
  std::mt19937 random(20260305);
  // Few characters, nearly all with a meaning in paths, so that combinations such as "..", "C:"
  // and doubled separators come up often.
  const std::string alphabet = "a./\\:C";
  const fs::path target = "/target";
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 11, the empty name included.
    std::string name(random() % 12, ' ');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    bool folder = false;
    const auto path = archive_entry_path(name, folder);
    if (!path) continue;
    EXPECT_TRUE(path->is_relative()) << name;
    const fs::path joined = (target / *path).lexically_normal();
    // For "/target/a/b" the relative path starts with "a"; for "/evil" it is "../evil" and starts
    // with "..", which would mean that the entry had escaped.
    EXPECT_NE(*joined.lexically_relative(target).begin(), "..") << name;
    // A path that comes down to the target itself names no entry and must have been refused.
    EXPECT_NE(joined, target) << name;
  }
}

using BackupRestore = Station;

// Runs one hostile or broken archive after another through the restore and checks after each that
// the staged folder, the surroundings and, at the end, the live data are as before.
TEST_F(BackupRestore, RefusedArchivesStageNothingAndKeepAnEarlierStagedFolder) {
  const std::string database = database_bytes();
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
  };
  // Adds a sound database, so that these archives are refused for the entry that follows and not
  // for lacking one.
  const auto with_database = [&](ArchiveBuilder& builder) -> ArchiveBuilder& {
    return builder.folder("database/").file("database/database.v2.db", database);
  };
  const std::vector<Case> cases{
      {"zip slip", [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).file("../escaped.txt", "x").close(); }},
      {"zip slip, Windows separators",
       [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).file("assets\\..\\..\\escaped.txt", "x").close(); }},
      {"absolute name", [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).file("/tmp/escaped.txt", "x").close(); }},
      {"drive name", [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).file("C:\\escaped.txt", "x").close(); }},
      {"link", [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).link("assets/link", "/etc").close(); }},
      {"special file", [&](const fs::path& p) { ArchiveBuilder b(p); with_database(b).file("assets/fifo", "", 010644).close(); }},
      {"no database", [&](const fs::path& p) { ArchiveBuilder b(p); b.folder("assets/").file("assets/a.pdf", "x").close(); }},
      {"database is a folder", [&](const fs::path& p) { ArchiveBuilder b(p); b.folder("database/database.v2.db/").close(); }},
      {"not a ZIP file", [&](const fs::path& p) { write_text_file(p, "This is a text file named like an archive."); }},
      {"empty file", [&](const fs::path& p) { write_text_file(p, ""); }},
      {"truncated archive",
       [&](const fs::path& p) {
         ArchiveBuilder b(p);
         with_database(b).close();
         // A ZIP file keeps its directory at the end, so half of the bytes means that the
         // directory is gone.
         const std::string bytes = file_bytes(p);
         write_text_file(p, bytes.substr(0, bytes.size() / 2));
       }},
      {"not a database",
       [&](const fs::path& p) { ArchiveBuilder b(p); b.file("database/database.v2.db", std::string(8192, 'z')).close(); }},
      {"damaged database",
       [&](const fs::path& p) {
         std::string damaged = database;
         // Page 2 onwards overwritten: the header still reads as SQLite.
         for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] = char(i * 7);
         ArchiveBuilder b(p);
         b.file("database/database.v2.db", damaged).close();
       }},
  };

  write_text_file(paths_.restore_backup_dir / "database" / "database.v2.db", "staged before");
  const Tree staged_before = tree_of(paths_.restore_backup_dir);
  // The database files may still change while connections are open; they are digested with the
  // pool closed, and the pool is opened again because the restore needs it.
  close_pool();
  const Tree main_before = tree_of(paths_.main_dir);
  pool_ = db::Pool::open(paths_.database_file_path);

  for (const auto& c : cases) {
    const fs::path archive = root_ / "hostile.zip";
    fs::remove(archive);
    c.make(archive);
    // The type counts as well: any other exception would fail the case.
    EXPECT_THROW(restore_backup_archive(*pool_, paths_, archive), Error) << c.what;
    EXPECT_EQ(tree_of(paths_.restore_backup_dir), staged_before) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "escaped.txt")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt")) << c.what;
    for (const auto& file : files_in(paths_.app_dir)) {
      const std::string name = file.filename().string();
      // Lists what may be there, so both a forgotten unpacking folder and a safety archive made
      // for a refused restore would show up.
      EXPECT_TRUE(name == "main" || name == "restore-backup" || name == "logs") << c.what << " left " << name;
    }
  }
  // Closed again for the same conditions as when main_before was taken.
  close_pool();
  EXPECT_EQ(tree_of(paths_.main_dir), main_before);
}

TEST_F(BackupRestore, ArchiveMadeOnWindowsIsStagedWithItsFolders) {
  const std::string database = database_bytes();
  const fs::path archive = root_ / "windows.zip";
  // The builder is a temporary that lives until the end of the whole statement, long enough for
  // the chained calls and close.
  ArchiveBuilder(archive)
      .folder("database\\")
      .file("database\\database.v2.db", database)
      .file("assets\\papers\\paper-1.pdf", "paper")
      .close();

  restore_backup_archive(*pool_, paths_, archive);

  EXPECT_EQ(file_bytes(paths_.restore_backup_dir / "assets" / "papers" / "paper-1.pdf"), "paper");
  EXPECT_TRUE(fs::is_regular_file(paths_.restore_backup_dir / "database" / "database.v2.db"));
  // An accepted restore, unlike a refused one, adds one archive to the application folder.
  EXPECT_EQ(archives_in(paths_.app_dir).size(), 1u) << "the safety archive of main";
}

TEST_F(BackupRestore, SecondRestoreReplacesTheFolderStagedByTheFirst) {
  set_marker("first");
  write_text_file(paths_.assets_papers_path / "first.pdf", "first");
  const fs::path first = export_archive();
  // Archive names are exact to the second, so a second export within the same second would want
  // the same name; moving the first away prevents that.
  fs::rename(first, root_ / "first.zip");
  // Present in the first archive and absent from the second, which is how the check below tells
  // replacing from merging.
  fs::remove(paths_.assets_papers_path / "first.pdf");
  set_marker("second");
  const fs::path second = export_archive();

  restore_backup_archive(*pool_, paths_, root_ / "first.zip");
  ASSERT_TRUE(fs::exists(paths_.restore_backup_dir / "assets" / "papers" / "first.pdf"));
  restore_backup_archive(*pool_, paths_, second);

  EXPECT_FALSE(fs::exists(paths_.restore_backup_dir / "assets" / "papers" / "first.pdf"))
      << "the second archive replaces the first, it is not unpacked over it";
  db::Connection staged(paths_.restore_backup_dir / "database" / "database.v2.db");
  EXPECT_EQ(text_of(staged, "SELECT value FROM config WHERE key = 'backup-test'"), "second");
}

// Stops a restore after its checks but before staging, compares the folders with their state
// beforehand, then runs the same restore to its end.
TEST_F(BackupRestore, CrashBetweenUnpackingAndStagingLosesNothing) {
  set_marker("archived");
  const fs::path archive = export_archive();
  set_marker("current");
  write_text_file(paths_.assets_papers_path / "current.pdf", "current");
  write_text_file(paths_.restore_backup_dir / "database" / "database.v2.db", "staged before");
  // SQLite connections must not be carried across a fork, so the pool is closed first and the
  // child opens its own.
  close_pool();
  const Tree main_before = tree_of(paths_.main_dir);
  const Tree staged_before = tree_of(paths_.restore_backup_dir);

  // The child dies as a killed process would: no destructor and no clean-up runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto pool = db::Pool::open(paths_.database_file_path);
    RestoreSteps steps;
    // The hook ends the process at this step with a code of its own; code 1 would mean that the
    // restore returned or threw without getting here.
    steps.checked = [] { ::_exit(41); };
    try {
      restore_backup_archive(*pool, paths_, archive, steps);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 41) << "the child reached the point between unpacking and staging";

  // Neither the live data nor the folder staged earlier may have been touched by the time of the
  // crash.
  EXPECT_EQ(tree_of(paths_.main_dir), main_before);
  EXPECT_EQ(tree_of(paths_.restore_backup_dir), staged_before);

  // The next restore clears what the crash left and goes through.
  pool_ = db::Pool::open(paths_.database_file_path);
  restore_backup_archive(*pool_, paths_, archive);
  for (const auto& file : files_in(paths_.app_dir)) {
    EXPECT_FALSE(file.filename().string().starts_with(".restore-")) << file;
  }
  // The row comes from the archive and not from the file staged before or the current data.
  db::Connection staged(paths_.restore_backup_dir / "database" / "database.v2.db");
  EXPECT_EQ(text_of(staged, "SELECT value FROM config WHERE key = 'backup-test'"), "archived");
}

// Takes the whole path: a first start creates the database, the test archives it and changes the
// data, stages the archive, and a second start has to put it in place.
TEST(BackupProgram, StagedArchiveReplacesTheDataAtTheNextStart) {
  TempDir root;
  testing::ProgramFolders folders{root.path()};
  {
    // Run and stopped in a scope of its own, so the program has let go of the database before the
    // test opens it.
    testing::Program first(folders);
    ASSERT_TRUE(first.wait_for_interface()) << first.err();
    EXPECT_EQ(first.stop(), 0);
  }
  // Makes get_app_paths in this process resolve to the folders the program uses; the assertion
  // below confirms it for the database.
  ScopedEnv data_home("XDG_DATA_HOME", folders.data_home().string());
  const AppPaths paths = get_app_paths();
  ASSERT_EQ(paths.database_file_path, folders.database_file());
  fs::path archive;
  {
    // The pool closes at the end of this block, before the second start replaces the files beneath
    // it.
    auto pool = db::Pool::open(paths.database_file_path);
    db::execute(*pool, "INSERT INTO config (key, value) VALUES ('backup-test', 'archived')");
    write_text_file(paths.assets_papers_path / "archived.pdf", "archived");
    fs::create_directories(folders.home() / "Desktop");
    archive = create_backup_archive(*pool, paths, folders.home() / "Desktop");

    // Changes the row, drops one paper and adds another after the archive was made, so that old
    // and new state differ in three ways.
    db::execute(*pool, "UPDATE config SET value = 'later' WHERE key = 'backup-test'");
    fs::remove(paths.assets_papers_path / "archived.pdf");
    write_text_file(paths.assets_papers_path / "later.pdf", "later");
    restore_backup_archive(*pool, paths, archive);
  }
  // Staging alone must not apply the restore; that is left to the next start.
  ASSERT_TRUE(fs::is_directory(paths.restore_backup_dir));

  {
    testing::Program second(folders);
    ASSERT_TRUE(second.wait_for_interface()) << second.err();
    EXPECT_EQ(second.stop(), 0);
  }
  // The staged folder is used up, as otherwise each further start would restore it again.
  EXPECT_FALSE(fs::exists(paths.restore_backup_dir));
  EXPECT_EQ(file_bytes(paths.assets_papers_path / "archived.pdf"), "archived");
  // A paper added after the backup is gone: the data is replaced, not merged.
  EXPECT_FALSE(fs::exists(paths.assets_papers_path / "later.pdf"));
  db::Connection restored(paths.database_file_path);
  EXPECT_EQ(text_of(restored, "SELECT value FROM config WHERE key = 'backup-test'"), "archived");

  // The safety archive holds main as it was before the restore.
  const auto safety = archives_in(paths.app_dir);
  ASSERT_EQ(safety.size(), 1u);
  TempDir unpacked;
  extract_archive(safety.front(), unpacked.path());
  EXPECT_EQ(file_bytes(unpacked / "assets/papers/later.pdf"), "later");
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A ZIP archive whose entries each hold `data` (deflated) while declaring `declared` bytes
// once inflated (in ZIP64 fields): what a hostile archive can claim.
void write_declaring_zip(const fs::path& path, const std::vector<std::pair<std::string, std::uint64_t>>& entries,
                         const std::string& data) {
  // ZIP entries hold raw deflate data without the zlib header, which is what negative window bits
  // ask for in zlib.
  const std::string packed = testing::deflate_bytes_with(data, -15);
  // Taken over the data before packing, as the format wants, so the checksum is right even where
  // the declared size is not.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const auto packed_size = static_cast<std::uint32_t>(packed.size());
  std::string out;
  // ZIP numbers are little-endian: 0x0014 is written as the bytes 14 00.
  const auto u16 = [&](std::uint16_t v) { out.append({char(v & 0xff), char(v >> 8)}); };
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff); };
  const auto u64 = [&](std::uint64_t v) { for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xff); };
  std::vector<std::uint32_t> offsets;
  for (const auto& [name, declared] : entries) {
    // Noted before the header is written, as the central directory must point at the start of each
    // local header.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    // Local header: signature, version 45 (the first with ZIP64), no flags, method 8 for deflate,
    // and zero for time and date.
    u32(0x04034b50); u16(45); u16(0); u16(8); u16(0); u16(0);
    // 0xffffffff in a size field tells the reader to take the value from the ZIP64 extra field.
    u32(crc); u32(0xffffffff); u32(0xffffffff);
    // The extra field is 20 bytes long: 4 for id and length, 16 for two 64-bit sizes.
    u16(static_cast<std::uint16_t>(name.size())); u16(20);
    out += name;
    u16(0x0001); u16(16); u64(declared); u64(packed_size);
    out += packed;
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, declared] = entries[i];
    u32(0x02014b50); u16(45); u16(45); u16(0); u16(8); u16(0); u16(0);
    // Here the packed size is given directly and only the inflated size is deferred. The extra
    // field therefore carries one 64-bit number, 4 + 8 = 12 bytes.
    u32(crc); u32(packed_size); u32(0xffffffff);
    u16(static_cast<std::uint16_t>(name.size())); u16(12); u16(0); u16(0); u16(0); u32(0);
    u32(offsets[i]);
    out += name;
    u16(0x0001); u16(8); u64(declared);
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
  // End record: two disk numbers, the entry count for this disk and in total, the size and offset
  // of the directory, and an empty comment.
  u32(0x06054b50); u16(0); u16(0); u16(static_cast<std::uint16_t>(entries.size()));
  u16(static_cast<std::uint16_t>(entries.size())); u32(directory_size); u32(directory); u16(0);
  std::ofstream(path, std::ios::binary) << out;
}

// Each archive must be refused with the message of its own check, and the target folder must not
// even have been created.
TEST(BackupArchiveChecks, ImpossibleSizesAndAMissingDatabaseAreRefusedBeforeAnythingIsWritten) {
  quillon::testing::TempDir root;
  const fs::path database = "database/database.v2.db";
  struct Case {
    std::string what;
    // Name and declared inflated size of each entry; the real content is the same four bytes
    // throughout.
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"sizes that overflow when summed",
       {{"database/database.v2.db", 0x8000000000000000ull}, {"assets/a.pdf", 0x8000000000000000ull}},
       "declares sizes"},
      {"more than the disk holds", {{"database/database.v2.db", 0x4000000000000000ull}}, "Not enough free disk space"},
      {"no database entry", {{"assets/a.pdf", 4}}, "holds no database"},
  };
  for (const auto& c : cases) {
    const fs::path archive = root / "hostile.zip";
    write_declaring_zip(archive, c.entries, "data");
    const fs::path target = root / "unpacked";
    try {
      // The third argument names the entry that must be present; other tests here leave it out.
      extract_archive(archive, target, database);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(c.refusal), std::string::npos) << c.what << ": " << refusal.what();
    }
    // Still missing after the refusal, which shows that the checks ran before any writing.
    EXPECT_FALSE(fs::exists(target)) << c.what;
  }
  // The same archive form with a sound size unpacks: the refusals above come from the sizes.
  write_declaring_zip(root / "sound.zip", {{"database/database.v2.db", 4}}, "data");
  // Four is the true length of "data".
  extract_archive(root / "sound.zip", root / "sound", database);
  EXPECT_EQ(file_bytes(root / "sound" / database), "data");
}

}  // namespace
}  // namespace quillon
