/*
 * Records, lists and deletes papers while keeping the stored files in step with their rows. An
 * upload is encoded into a waiting file, named in a journal, inserted inside a transaction and
 * renamed into the papers folder just before the commit. If the process is killed in between,
 * remove_unrecorded_incoming_papers reads the journal and clears what has no row. Deletion runs
 * the other way round: the row is committed away first and the file goes afterwards. Test links
 * are replaced as a whole, within the transaction that writes the paper.
 */
#include "atoms/papers/services.hpp"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "atoms/catalogs/services.hpp"
#include "platform/test_hooks.hpp"
#include "utils/exit_guard.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/records/row.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Whether `path` lies strictly below `folder`, both taken lexically.
bool lies_below(const fs::path& path, const fs::path& folder) {
  // With the folder /a/main, the path /a/main/x/../y gives "y" and passes, /a/other gives
  // "../other" and fails, and the folder itself gives ".". The result is empty when no relative
  // path exists, as between an absolute and a relative one.
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Lexically, and again with the links of its folders followed.
bool lies_below_really(const fs::path& path, const fs::path& folder) {
  // The lexical test touches no disk and settles most refusals; an error in the later lookups
  // counts as not below.
  if (!lies_below(path, folder)) return false;
  std::error_code error;
  // weakly_canonical accepts a path whose tail does not exist. The folder is resolved too, since
  // it may itself be reached through a link and both sides must be in the same form.
  const fs::path real_folder = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path real_parent = fs::weakly_canonical(path.parent_path(), error);
  if (error) return false;
  return lies_below(real_parent / path.filename(), real_folder);
}

// Names the files that one step moves into the papers folder, until the step ends.
constexpr std::string_view kIncomingJournalPrefix = ".incoming-";

// Tests stop the process (a power cut) while a step's files are in place and not yet recorded.
void hold_for_test_before_commit() {
  // Both conditions are needed, and the variable counts by being set, whatever its value.
  if (!platform::test_hooks_from_environment() || std::getenv("QUILLON_TEST_HOLD_PAPER_COMMIT") == nullptr) return;
  spdlog::info("test hook: papers moved in, their commit held");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

namespace {

// Replaces the paper's test links with one to each of `tests`.
void link_paper_tests(db::Connection& connection, std::string_view paper_id, const std::vector<TestMini>& tests) {
  // Clearing first means an empty `tests` leaves the paper with no links.
  db::execute(connection, R"(DELETE FROM "papers__tests" WHERE "paper_id" = ?)", {paper_id});
  db::Statement insert(connection, R"(INSERT INTO "papers__tests" ("id", "paper_id", "test_id") VALUES (?, ?, ?))");
  // Bound once for the whole loop: SQLite keeps a statement's bindings across a reset, so the loop
  // sets just the two that change.
  insert.bind_text(2, paper_id);
  for (const TestMini& test : tests) {
    insert.reset();
    insert.bind_text(1, new_uuid_v4()).bind_text(3, test.id);
    insert.run();
  }
}

}  // namespace

void set_paper_tests(db::Connection& connection, std::string_view paper_id, const std::vector<std::string>& tests) {
  link_paper_tests(connection, paper_id, find_or_create_test(connection, tests));
}

void create_paper(db::Connection& connection, const PaperCreateOrUpdate& data, const std::vector<TestMini>& tests) {
  const std::string id = new_uuid_v4();
  db::execute(connection,
              R"(INSERT INTO "papers" ("id", "patient_id", "datetime", "file_path", "note", "connection_id") )"
              R"(VALUES (?, ?, ?, ?, ?, ?))",
              {id, data.patient_id, data.datetime ? *data.datetime : now_rfc3339(), data.file, data.note,
               data.connection_id});
  link_paper_tests(connection, id, tests);
}

void create_paper(db::Connection& connection, const PaperCreateOrUpdate& data) {
  // The tests are found or created on the same connection, so a rollback by the caller takes new
  // ones back too.
  create_paper(connection, data, find_or_create_test(connection, data.tests));
}

IncomingPaperFile::IncomingPaperFile(TemporaryFile waiting, fs::path stored)
    : waiting_(std::move(waiting)), stored_(std::move(stored)) {
  // On the disk before a record can name it.
  waiting_.close();
}

std::string IncomingPaperFile::stored_path() const { return path_relative_to_app_dir(stored_); }

IncomingPaperFile::Note::Note(std::span<const IncomingPaperFile> files) {
  // With no files path_ stays empty, which tells the destructor there is nothing to unlink.
  if (files.empty()) return;
  // Taken from the first file, so all the files of one step must be bound for the same folder.
  const fs::path folder = files.front().stored_.parent_path();
  TemporaryFile names(folder, kIncomingJournalPrefix);
  // One bare file name per line, the form remove_unrecorded_incoming_papers reads back.
  for (const IncomingPaperFile& file : files) names.write(file.stored_.filename().string() + "\n");
  // Kept from the exit guard: a stop that gives up on a step under way must not take it away.
  path_ = names.keep(true);
  // A constructor that throws gets no destructor call, so the kept journal has to be unlinked
  // here.
  try {
    sync_folder(folder);
  } catch (...) {
    ::unlink(path_.c_str());
    throw;
  }
}

IncomingPaperFile::Note::~Note() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void IncomingPaperFile::move_in_and_commit(std::span<IncomingPaperFile> files, db::Transaction& transaction) {
  ExitGuard::WholeStep step;
  // Counts the renames that succeeded, so that the rollback touches no others: if the third of
  // three files fails, it is 2 and the files at index 1 and 0 go back.
  std::size_t moved = 0;
  try {
    for (; moved < files.size(); ++moved) {
      const IncomingPaperFile& file = files[moved];
      // Both lie under main: the rename neither copies nor leaves half a file.
      if (::rename(file.waiting_.path().c_str(), file.stored_.c_str()) != 0) {
        throw Error(fmt::format("Could not move {} into place: {}", file.stored_.string(), std::strerror(errno)));
      }
    }
    // The new directory entries reach the disk before the commit, so that a power cut cannot leave
    // a row whose file is missing.
    if (!files.empty()) sync_folder(files.front().stored_.parent_path());
    hold_for_test_before_commit();
    transaction.commit();
  } catch (...) {
    while (moved > 0) {
      const IncomingPaperFile& file = files[--moved];
      // A file that cannot return to its waiting place is deleted, since its row is about to be
      // rolled back.
      if (::rename(file.stored_.c_str(), file.waiting_.path().c_str()) != 0) ::unlink(file.stored_.c_str());
    }
    throw;
  }
  // The waiting paths are empty after the renames, so the temporary files give up their claim to
  // them.
  for (IncomingPaperFile& file : files) file.waiting_.keep();
}

void remove_unrecorded_incoming_papers(db::Pool& pool, const fs::path& papers_folder) {
  // The journals are collected before anything is deleted: the files removed below lie in this
  // same folder, and a directory walk need not reflect changes made during it.
  std::vector<fs::path> journals;
  std::error_code error;
  for (fs::directory_iterator it(papers_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A journal's name is the 10-character prefix and exactly six more, 16 in all; other names
    // starting alike are ignored.
    if (name.starts_with(kIncomingJournalPrefix) && name.size() == kIncomingJournalPrefix.size() + 6) {
      journals.push_back(it->path());
    }
  }
  if (journals.empty()) return;
  auto connection = pool.acquire();
  db::Statement recorded(*connection, R"(SELECT 1 FROM "papers" WHERE "file_path" = ?)");
  for (const fs::path& journal : journals) {
    std::ifstream names(journal);
    for (std::string name; std::getline(names, name);) {
      // Only the names such a step writes: a bare file name of a paper, nothing that leads away.
      if (!name.starts_with("paper-") || name.find('/') != std::string::npos) continue;
      const fs::path file = papers_folder / name;
      recorded.reset();
      // Goes through the same function as stored_path, so the text compares equal to what the row
      // holds.
      recorded.bind_text(1, path_relative_to_app_dir(file));
      if (recorded.step()) continue;
      std::error_code ignored;
      if (fs::remove(file, ignored)) {
        spdlog::info("removed {}, moved in by a form or upload that was killed before its record was stored",
                     file.string());
      }
    }
    names.close();
    ::unlink(journal.c_str());
  }
}

void create_paper(db::Pool& pool, const PaperCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  create_paper(*connection, data);
  transaction.commit();
}

void create_paper_of_asset(db::Pool& pool, const PaperCreateOrUpdate& data) {
  const fs::path file = resolve_app_path(data.file);
  // Only the check uses the resolved path; the row receives data.file as it was sent.
  if (!lies_below_really(file, get_app_paths().assets_dir_path)) {
    throw Error(fmt::format("Refused to record the paper {}: its file must lie inside the assets folder", data.file));
  }
  create_paper(pool, data);
}

void upload_paper(db::Pool& pool, const PaperCreateOrUpdate& data) {
  const AppPaths paths = get_app_paths();
  const fs::path name = fmt::format("paper-{}.jpg", new_uuid_v4());
  TemporaryFile waiting(paths.temp_dir_path, "paper-");
  // The picture is decoded and encoded before a connection is taken, so slow image work holds up
  // no transaction.
  write_image_as_jpeg(data.file, waiting, kPaperUploadQuality);
  IncomingPaperFile incoming(std::move(waiting), paths.assets_papers_path / name);
  PaperCreateOrUpdate record = data;
  record.file = incoming.stored_path();
  // Declared before the connection and the transaction, so it is destroyed after them: the journal
  // stays on the disk until the commit or the rollback is over.
  const IncomingPaperFile::Note note({&incoming, 1});
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  create_paper(*connection, record);
  IncomingPaperFile::move_in_and_commit({&incoming, 1}, transaction);
}

void delete_paper(db::Pool& pool, std::string_view id) {
  std::string stored;
  {
    // The scope ends the transaction and returns the connection before the file is touched.
    auto connection = pool.acquire();
    db::Transaction transaction(*connection);
    auto found = db::fetch_optional(*connection, R"(SELECT "file_path" FROM "papers" WHERE "id" = ?)", {id},
                                    [](db::Statement& row) { return row.column_text(0); });
    if (!found) throw Error(fmt::format("No paper has the id {}", id));
    stored = std::move(*found);
    db::execute(*connection, R"(DELETE FROM "papers" WHERE "id" = ?)", {id});
    transaction.commit();
  }
  // Runs after the commit: if removing the file fails, the row is already gone, whereas the other
  // order could leave a row pointing at nothing.
  remove_paper_file(stored);
}

std::vector<Paper<>> list_papers(db::Pool& pool, std::string_view patient_id) {
  // The LEFT JOINs keep papers that have no tests, and grouping by p.id folds the joined rows back
  // into one per paper.
  auto rows = db::fetch_all(
      pool,
      R"(SELECT p.id AS id, p.note AS note, p.datetime AS datetime, p.file_path AS file_path, )"
      R"(p.connection_id AS connection_id, GROUP_CONCAT(DISTINCT t.name) AS tests FROM "papers" AS p )"
      R"(LEFT JOIN "papers__tests" AS l ON l.paper_id = p.id LEFT JOIN "tests" AS t ON t.id = l.test_id )"
      R"(WHERE p.patient_id = ? GROUP BY p.id ORDER BY p.datetime DESC)",
      {patient_id}, [](db::Statement& row) { return records::read_row<Paper<std::string>>(row.raw()); });
  std::vector<Paper<>> papers;
  papers.reserve(rows.size());
  for (auto& row : rows) papers.push_back(paper_from_row(std::move(row)));
  return papers;
}

Paper<> paper_from_row(Paper<std::string> row) {
  return Paper<>{std::move(row.id),           std::move(row.note), std::move(row.datetime),
                 resolve_app_path_text(row.file_path), std::move(row.connection_id), split_comma_list(row.tests)};
}

void remove_paper_file(std::string_view stored_path) {
  const fs::path file = resolve_app_path(stored_path);
  // Checked lexically, against the whole application folder rather than the assets folder alone.
  if (!lies_below(file, get_app_paths().app_dir)) {
    spdlog::warn("The paper file {} lies outside the application folder; it is left in place", file.string());
    return;
  }
  // Deletes the normalised form because that is the one checked: where a folder is a link,
  // "link/../x" can name a different file once the system follows it.
  delete_file(file.lexically_normal());
}

}  // namespace quillon
