#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class TemporaryFile;

// The application folder and its layout. Built on demand; nothing caches it.
struct AppPaths {
  std::filesystem::path app_dir;             // <local app data>/com.tellaro.quillon
  std::filesystem::path main_dir;            // app_dir/main: everything a backup carries
  std::filesystem::path restore_backup_dir;  // app_dir/restore-backup: exists only while a restore is staged
  std::filesystem::path assets_dir_path;     // main/assets
  std::filesystem::path assets_papers_path;  // main/assets/papers
  std::filesystem::path database_dir_path;   // main/database
  std::filesystem::path database_file_path;  // main/database/database.v2.db
  std::filesystem::path log_file_path;       // main/log.txt (named only; nothing writes it)
  std::filesystem::path temp_dir_path;       // main/.temp
};

// Creates nothing. Throws quillon::Error when the local application-data folder is not known.
AppPaths get_app_paths();

// Creates main, database, assets, assets/papers and .temp (with missing parents; existing ones are
// left alone) and returns the paths it used. Throws quillon::Error naming the folder that failed.
AppPaths ensure_app_folders();

// Puts the file's bytes on the disk. Throws quillon::Error.
void sync_file(const std::filesystem::path& file);
// Puts the folder's entries (a rename into it) on the disk, where the file system can; best effort.
void sync_folder(const std::filesystem::path& folder);

// Folders 0700 and files 0600 at `root` and below; links are left alone and not followed.
// Best effort: what cannot be changed is left as it is.
void make_tree_private(const std::filesystem::path& root);

// Copies `source` to `destination` (replacing it) as a file private to the user (0600), whatever
// the source's mode; the file appears whole or not at all. Read in pieces, so a large file never
// sits in memory whole. Throws quillon::Error.
void copy_file_privately(const std::filesystem::path& source, const std::filesystem::path& destination);

// Swaps a staged restore in at start, before the database opens. Main is first renamed aside,
// the staged folder then renamed to main, and the old main removed last, so a crash at any point
// keeps the old or the staged content; the next start finishes an interrupted swap. Without a
// staged restore it only removes what an interrupted swap left behind. Throws quillon::Error.
// `after_step` (tests only) is called after each completed step with its number, from 1, so a
// test can stop the swap there as a crash would.
void apply_staged_restore(const AppPaths& paths, const std::function<void(int step)>& after_step = {});

// Empties main/.temp (creating it when missing): uploads live there only until the command that
// used them answers, so what a start finds there was left by a run that ended. Throws
// quillon::Error.
void empty_temp_folder(const AppPaths& paths);

// The stored form of a path inside the application folder: relative to app_dir, "/"-separated.
// Throws quillon::Error for a path outside the application folder or one that is not UTF-8.
std::string path_relative_to_app_dir(const std::filesystem::path& full_path);

// app_dir joined with a stored relative path; "\" separators (backups made on Windows) are read
// as "/". An absolute stored path gives itself.
std::filesystem::path resolve_app_path(std::string_view stored_path);
// The same, as text. Throws quillon::Error when the result is not UTF-8.
std::string resolve_app_path_text(std::string_view stored_path);

// Stores a paper received from the secretary station as main/assets/papers/paper-<uuid>.<subtype>
// and returns its stored relative path. The type comes from the extension of `file_name` (pdf,
// jpeg, png and webp are accepted); the name itself is never used on disk. Nothing when the name
// is missing or its type is not accepted; nothing is written then. Throws quillon::Error when
// writing fails (no partial file is left).
std::optional<std::string> save_uploaded_paper_file(std::optional<std::string> file_name, std::string_view bytes);
// Where a paper received under `file_name` is stored: main/assets/papers/paper-<uuid>.<subtype>,
// with the type judged as save_uploaded_paper_file judges it; nothing when it is not accepted.
// Creates nothing.
std::optional<std::filesystem::path> uploaded_paper_destination(const std::optional<std::string>& file_name);

// Writes the picture of `source` (format chosen by its extension) as a JPEG of `quality` into
// `file`. Throws quillon::Error.
void write_image_as_jpeg(const std::filesystem::path& source, TemporaryFile& file, int quality);

// Writes the picture of `source` (format chosen by its extension) as a JPEG of `quality` at
// `destination` with its extension replaced by "jpg", and returns that path. The file appears
// whole or not at all. Throws quillon::Error.
std::filesystem::path save_image_as_jpeg(const std::filesystem::path& source, std::filesystem::path destination,
                                         int quality);

// Removes the file at `full_path`, which must lie inside the application folder. A file that is
// already gone counts as removed. Throws quillon::Error for a path outside the application
// folder, a folder, or a failed removal.
void delete_file(const std::filesystem::path& full_path);

}  // namespace quillon
