#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/papers/models.hpp"
#include "atoms/tests/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/temporary_file.hpp"

namespace quillon {

// The JPEG quality of an uploaded picture.
inline constexpr int kPaperUploadQuality = 25;

// Records a paper: a new id, data.datetime or else now, data.file stored unchanged, and its tests
// linked by name (first occurrence of each, found or created). All or nothing.
void create_paper(db::Pool& pool, const PaperCreateOrUpdate& data);
// The same inside the caller's transaction.
void create_paper(db::Connection& connection, const PaperCreateOrUpdate& data);
// The same with the tests already found or created (the papers of one form share them); the
// record's own test names are not read.
void create_paper(db::Connection& connection, const PaperCreateOrUpdate& data, const std::vector<TestMini>& tests);

// A document on its way into the papers folder (a paper form's or an upload's). It waits under
// main/.temp until its record is written; move_in_and_commit moves it into the papers folder and
// commits the record in one step that a stop's exit never cuts in two, so that no file lies in
// the papers folder without its record. One that has not moved in is removed on destruction (what
// a stop cuts short stays in main/.temp, which the next start empties).
class IncomingPaperFile {
 public:
  // `waiting`, a whole file of this request under main/.temp, is to lie at `stored` in the papers
  // folder. Puts its bytes on the disk.
  IncomingPaperFile(TemporaryFile waiting, std::filesystem::path stored);
  IncomingPaperFile(IncomingPaperFile&& other) noexcept = default;
  IncomingPaperFile(const IncomingPaperFile&) = delete;
  IncomingPaperFile& operator=(const IncomingPaperFile&) = delete;
  IncomingPaperFile& operator=(IncomingPaperFile&&) = delete;

  // Names documents before any of them moves into the papers folder, on the disk, so that the
  // next start removes those that a kill left there without their records; removed when dropped.
  // Written outside the write lock, for all of a form's documents at once.
  class Note {
   public:
    explicit Note(std::span<const IncomingPaperFile> files);
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

   private:
    std::filesystem::path path_;
  };

  // The path its record keeps.
  std::string stored_path() const;
  // Moves every one of `files` (named by a Note first) into place and commits `transaction`,
  // which holds their records; when any of it fails, the files go back out and the transaction
  // rolls back. Throws ProgramStopping once a stop is ending the process.
  static void move_in_and_commit(std::span<IncomingPaperFile> files, db::Transaction& transaction);

 private:
  TemporaryFile waiting_;
  std::filesystem::path stored_;
};

// The start's repair after a kill: removes each file that a step noted before moving it into
// `papers_folder` and that no paper records, then the step's note; nothing else.
void remove_unrecorded_incoming_papers(db::Pool& pool, const std::filesystem::path& papers_folder);

// Replaces the paper's test links inside the caller's transaction.
void set_paper_tests(db::Connection& connection, std::string_view paper_id, const std::vector<std::string>& tests);

// papers_create: create_paper for a file that lies inside main/assets (given absolute or relative
// to the application folder); any other path is refused before anything is written.
void create_paper_of_asset(db::Pool& pool, const PaperCreateOrUpdate& data);

// papers_upload: the picture at data.file (png, jpg, jpeg and the other formats the decoder
// knows, chosen by extension) stored as main/assets/papers/paper-<uuid>.jpg and recorded with
// that relative path; the file moves in with its record (IncomingPaperFile). No file is left
// behind when the record cannot be written.
void upload_paper(db::Pool& pool, const PaperCreateOrUpdate& data);

// Deletes the paper's row (its test links go with it), then its file. Fails when no paper has
// the id.
void delete_paper(db::Pool& pool, std::string_view id);

// The patient's papers with their tests, newest first.
std::vector<Paper<>> list_papers(db::Pool& pool, std::string_view patient_id);

// A list row made a reply: file_path resolved against the application folder, the tests split.
Paper<> paper_from_row(Paper<std::string> row);

// Removes a paper's stored file. A file already missing counts as removed; a stored path that
// leads outside the application folder is left alone (and logged): it is not the program's.
void remove_paper_file(std::string_view stored_path);

}  // namespace quillon
