#include "utils/helpers/fs.hpp"
#include "utils/helpers/uuid.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "utils/error.hpp"
#include "utils/helpers/image.hpp"
#include "utils/helpers/mime.hpp"
#include "utils/helpers/temporary_file.hpp"
#include "utils/json/utf8.hpp"

namespace quillon {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 4> kAcceptedPaperTypes{"application/pdf", "image/jpeg", "image/png",
                                                               "image/webp"};

std::string utf8_text(const fs::path& path) {
  std::string text = path.generic_string();
  if (!json::is_valid_utf8(text)) throw Error(fmt::format("The path {} is not valid UTF-8 text", text));
  return text;
}

// `inner` without "." and ".." parts, when it lies strictly below `outer`; both are taken as
// they are written, so callers pass forms that are already absolute.
std::optional<fs::path> relative_below(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = inner.lexically_normal().lexically_relative(outer.lexically_normal());
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  return relative;
}

// A file written under a hidden temporary name beside `destination`, which it replaces only when
// kept_as() it.
TemporaryFile pending_file(const fs::path& destination) {
  return TemporaryFile(destination.parent_path(), "." + destination.filename().string() + ".part-");
}

// The accepted MIME type of an uploaded file's name, judged by its extension only.
std::optional<std::string_view> accepted_paper_type(std::string_view file_name) {
  const auto last_separator = file_name.find_last_of("/\\");
  if (last_separator != std::string_view::npos) file_name.remove_prefix(last_separator + 1);
  // ".pdf" is a hidden file's name, not an extension.
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto type = mime_type_for_name(file_name);
  if (!type) return std::nullopt;
  for (std::string_view accepted : kAcceptedPaperTypes) {
    if (*type == accepted) return accepted;
  }
  return std::nullopt;
}

// The main folder left behind by an interrupted swap is the empty layout that this start created;
// anything with files in it is not ours to delete.
void require_empty_layout(const fs::path& main_dir) {
  for (const auto& entry : fs::recursive_directory_iterator(main_dir)) {
    if (!entry.is_directory() || entry.is_symlink()) {
      throw Error(fmt::format(
          "A restore was interrupted, but {} holds {}; it was left as it is, please move it away", main_dir.string(),
          entry.path().string()));
    }
  }
}

}  // namespace

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: it orders the renames on disk where the file system supports it
  ::close(fd);
}

void sync_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(fmt::format("Could not open {}: {}", file.string(), std::strerror(errno)));
  const int result = ::fsync(fd);
  const int error_number = errno;
  ::close(fd);
  if (result != 0) throw Error(fmt::format("Could not write {}: {}", file.string(), std::strerror(error_number)));
}

void make_tree_private(const fs::path& root) {
  const auto tighten = [](const fs::path& path, const fs::file_status& status) {
    fs::perms wanted;
    if (fs::is_directory(status)) {
      wanted = fs::perms::owner_all;
    } else if (fs::is_regular_file(status)) {
      wanted = fs::perms::owner_read | fs::perms::owner_write;
    } else {
      return;  // links are not followed (their target may lie anywhere); sockets and the like stay
    }
    if ((status.permissions() & fs::perms::all) == wanted) return;
    std::error_code ignored;
    fs::permissions(path, wanted, fs::perm_options::replace, ignored);
  };
  std::error_code error;
  tighten(root, fs::symlink_status(root, error));
  // Best effort: what cannot be listed or changed stays as it was and the start goes on.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code status_error;
    const auto status = it->symlink_status(status_error);
    if (!status_error) tighten(it->path(), status);
  }
}

AppPaths get_app_paths() {
  AppPaths paths;
  paths.app_dir = platform::app_dir();
  paths.main_dir = paths.app_dir / "main";
  paths.restore_backup_dir = paths.app_dir / "restore-backup";
  paths.assets_dir_path = paths.main_dir / "assets";
  paths.assets_papers_path = paths.assets_dir_path / "papers";
  paths.database_dir_path = paths.main_dir / "database";
  paths.database_file_path = paths.database_dir_path / "database.v2.db";
  paths.log_file_path = paths.main_dir / "log.txt";
  paths.temp_dir_path = paths.main_dir / ".temp";
  return paths;
}

AppPaths ensure_app_folders() {
  AppPaths paths = get_app_paths();
  for (const fs::path* folder :
       {&paths.main_dir, &paths.database_dir_path, &paths.assets_dir_path, &paths.assets_papers_path, &paths.temp_dir_path}) {
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) throw Error(fmt::format("Could not create the folder {}: {}", folder->string(), error.message()));
  }
  return paths;
}

void empty_temp_folder(const AppPaths& paths) {
  std::error_code error;
  std::error_code status_error;
  if (fs::is_directory(fs::symlink_status(paths.temp_dir_path, status_error))) {
    // Emptied in place: removing and making the folder again costs a start about a millisecond.
    for (fs::directory_iterator it(paths.temp_dir_path, error), end; !error && it != end; it.increment(error)) {
      fs::remove_all(it->path(), error);
      if (error) break;
    }
  } else {
    fs::remove_all(paths.temp_dir_path, error);
    if (!error) fs::create_directory(paths.temp_dir_path, error);
  }
  if (!error) fs::permissions(paths.temp_dir_path, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw Error(fmt::format("Could not empty the folder {}: {}", paths.temp_dir_path.string(), error.message()));
}

void apply_staged_restore(const AppPaths& paths, const std::function<void(int step)>& after_step) {
  // Beside main, so that both renames stay on one file system.
  const fs::path old_main = paths.app_dir / "main-old";
  int step = 0;
  const auto completed = [&] {
    sync_folder(paths.app_dir);
    ++step;
    if (after_step) after_step(step);
  };
  try {
    if (fs::exists(paths.restore_backup_dir)) {
      if (fs::exists(old_main)) {
        // An earlier swap stopped after moving main aside.
        if (fs::exists(paths.main_dir)) {
          require_empty_layout(paths.main_dir);
          fs::remove_all(paths.main_dir);
          completed();
        }
      } else if (fs::exists(paths.main_dir)) {
        fs::rename(paths.main_dir, old_main);
        completed();
      }
      fs::rename(paths.restore_backup_dir, paths.main_dir);
      completed();
    }
    if (fs::exists(old_main)) {
      fs::remove_all(old_main);
      completed();
    }
  } catch (const fs::filesystem_error& failure) {
    throw Error(fmt::format("Could not apply the staged restore: {}", failure.what()));
  }
}

std::string path_relative_to_app_dir(const fs::path& full_path) {
  const fs::path app_dir = get_app_paths().app_dir;
  const auto relative = full_path.is_absolute() ? relative_below(full_path, app_dir) : std::nullopt;
  if (!relative) {
    throw Error(fmt::format("The path {} is not inside the application folder", full_path.string()));
  }
  return utf8_text(*relative);
}

fs::path resolve_app_path(std::string_view stored_path) {
  std::string text(stored_path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return get_app_paths().app_dir / text;
}

std::string resolve_app_path_text(std::string_view stored_path) { return utf8_text(resolve_app_path(stored_path)); }

std::optional<fs::path> uploaded_paper_destination(const std::optional<std::string>& file_name) {
  if (!file_name) return std::nullopt;
  const auto type = accepted_paper_type(*file_name);
  if (!type) return std::nullopt;
  const std::string_view subtype = type->substr(type->find('/') + 1);
  return get_app_paths().assets_papers_path / fmt::format("paper-{}.{}", new_uuid_v4(), subtype);
}

std::optional<std::string> save_uploaded_paper_file(std::optional<std::string> file_name, std::string_view bytes) {
  const auto stored = uploaded_paper_destination(file_name);
  if (!stored) return std::nullopt;
  TemporaryFile file = pending_file(*stored);
  file.write(bytes);
  file.keep_as(*stored);
  return path_relative_to_app_dir(*stored);
}

void copy_file_privately(const fs::path& source, const fs::path& destination) {
  std::ifstream input(source, std::ios::binary);
  if (!input) throw Error(fmt::format("Could not read {}", source.string()));
  // mkstemp makes the file 0600; nothing of the source's mode is copied.
  TemporaryFile file = pending_file(destination);
  std::string piece(64 * 1024, '\0');
  while (input) {
    input.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    file.write(std::string_view(piece.data(), static_cast<std::size_t>(input.gcount())));
  }
  if (input.bad()) throw Error(fmt::format("Could not read {}", source.string()));
  file.keep_as(destination);
}

void write_image_as_jpeg(const fs::path& source, TemporaryFile& file, int quality) {
  image::write_jpeg(file.stream(), image::decode_by_extension(source), quality);
}

fs::path save_image_as_jpeg(const fs::path& source, fs::path destination, int quality) {
  destination.replace_extension("jpg");
  TemporaryFile file = pending_file(destination);
  write_image_as_jpeg(source, file, quality);
  file.keep_as(destination);
  return destination;
}

void delete_file(const fs::path& full_path) {
  const auto resolved = [&](const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error) throw Error(fmt::format("Could not delete {}: {}", full_path.string(), error.message()));
    return result;
  };
  const fs::path app_dir = resolved(get_app_paths().app_dir);
  const fs::path name = full_path.filename();
  std::optional<fs::path> target;
  if (full_path.is_absolute() && !name.empty() && name != "." && name != "..") {
    // The folders are resolved, links included; the last part is not followed, since removing a
    // link removes only the link.
    const fs::path candidate = resolved(full_path.parent_path()) / name;
    if (relative_below(candidate, app_dir)) target = candidate;
  }
  if (!target) throw Error(fmt::format("Refused to delete {}: it is not inside the application folder", full_path.string()));

  std::error_code error;
  const auto status = fs::symlink_status(*target, error);
  if (status.type() == fs::file_type::not_found) return;
  if (error) throw Error(fmt::format("Could not delete {}: {}", full_path.string(), error.message()));
  if (status.type() == fs::file_type::directory) {
    throw Error(fmt::format("Refused to delete {}: it is a folder", full_path.string()));
  }
  if (!fs::remove(*target, error) && error && error != std::errc::no_such_file_or_directory) {
    throw Error(fmt::format("Could not delete {}: {}", full_path.string(), error.message()));
  }
}

}  // namespace quillon
