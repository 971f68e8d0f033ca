#include "atoms/base/backup_services.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/zip.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/temporary_file.hpp"
#include "utils/log.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
namespace zip = platform::zip;

constexpr std::string_view kLogTarget = "tellaro_quillon::atoms::base::backup";
constexpr std::string_view kArchivePrefix = "tellaro-quillon-backup-";
// Temporary names in the application folder, each followed by the six letters or digits of
// mkstemp or mkdtemp.
constexpr std::string_view kSnapshotPrefix = ".backup-snapshot-";
constexpr std::string_view kUnpackPrefix = ".restore-";
constexpr std::string_view kJournalSuffix = "-journal";
// DOS date of 1980-01-01 (day 1, month 1, year 0 counted from 1980) at 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kFileMode = 0100644;
constexpr zip_uint32_t kFolderMode = 040755;
// Entries stay below the limit at which ZIP needs its large-file extension.
constexpr std::uintmax_t kMaxEntrySize = 0xFFFFFFFFu;
constexpr std::size_t kCopyBuffer = 1 << 20;

// One backup or restore at a time: each clears what a crashed one left, which must not be the
// files of one still running.
std::mutex& backup_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string errno_text() { return std::strerror(errno); }

// Whether `name` is `prefix` and the six letters or digits that mkstemp and mkdtemp add.
bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// This user's own file or folder (not a link), as the program makes its temporaries.
bool owned_entry(const fs::path& path, bool folder) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
  return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Database snapshots and unpacked restores that a stop or a crash cut short, in the application
// folder (called under backup_mutex).
void remove_leftovers(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // SQLite's journal of a snapshot that was being written is named after it.
    const std::string_view journaled =
        name.ends_with(kJournalSuffix) ? std::string_view(name).substr(0, name.size() - kJournalSuffix.size()) : name;
    const bool snapshot = is_temporary_name(journaled, kSnapshotPrefix) && owned_entry(entry.path(), false);
    const bool unpacked = is_temporary_name(name, kUnpackPrefix) && owned_entry(entry.path(), true);
    if (!snapshot && !unpacked) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
    logging::info(kLogTarget, "removed {}, left by an interrupted backup or restore", entry.path().string());
  }
}

// An archive still being written is locked (see zip_folder); another program's export to the
// same folder must not lose it.
bool being_written(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

// Partial archives that a kill left in `folder` (the desktop, or the application folder): only
// this user's regular files whose names are exactly what zip_folder gives a pending archive.
void remove_archive_leftovers(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!is_archive_leftover_name(entry.path().filename().string()) || !owned_entry(entry.path(), false)) continue;
    if (being_written(entry.path())) continue;
    std::error_code ignored;
    if (fs::remove(entry.path(), ignored)) {
      logging::info(kLogTarget, "removed {}, left by an interrupted backup", entry.path().string());
    }
  }
}

// Test hook (hold_backup_archives): while held, an archive being written waits before each file.
struct ArchiveHold {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
};

ArchiveHold& archive_hold() {
  static ArchiveHold hold;
  return hold;
}

void wait_while_archives_held() {
  ArchiveHold& hold = archive_hold();
  std::unique_lock lock(hold.mutex);
  const auto let_go = [&] { return !hold.held || std::chrono::steady_clock::now() >= hold.until; };
  while (!let_go()) {
    if (hold.until == std::chrono::steady_clock::time_point::max()) {
      hold.changed.wait(lock);
    } else {
      hold.changed.wait_until(lock, hold.until);
    }
  }
}

// Archives are read and written by libzip, loaded when first needed.
void require_zip() {
  if (const std::string& failure = zip::load_failure(); !failure.empty()) {
    throw Error(fmt::format("Could not open the archive library: {}", failure));
  }
}

std::string zip_error_text(int code) {
  zip_error_t error;
  zip::error_init_with_code(&error, code);
  std::string text = zip::error_strerror(&error);
  zip::error_fini(&error);
  return text;
}

// libzip moves the archive's bytes 8 KiB at a time; at the size of a year's papers the system
// calls of that cost more than the copying. These two sources let libzip write the format while
// the bytes go to and from the disk a mebibyte at a time.
constexpr std::size_t kIoChunk = 1 << 20;

zip_int64_t source_error(zip_error_t& error, int code, int system_error = 0) {
  zip::error_set(&error, code, system_error);
  return -1;
}

// A file added to the archive, read in large chunks while libzip takes small ones. libzip reads
// one entry at a time, so every entry shares the writer's one buffer.
class FileEntrySource {
 public:
  FileEntrySource(fs::path path, std::uintmax_t size, char* buffer)
      : path_(std::move(path)), size_(size), buffer_(buffer) {
    zip::error_init(&error_);
  }
  ~FileEntrySource() {
    if (fd_ >= 0) ::close(fd_);
    zip::error_fini(&error_);
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileEntrySource*>(state)->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        wait_while_archives_held();
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return source_error(error_, ZIP_ER_OPEN, errno);
        begin_ = end_ = 0;
        read_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (begin_ == end_) {
          const ssize_t got = ::read(fd_, buffer_, kIoChunk);
          if (got < 0) return source_error(error_, ZIP_ER_READ, errno);
          begin_ = 0;
          end_ = static_cast<std::size_t>(got);
        }
        const std::size_t given = std::min<std::size_t>(length, end_ - begin_);
        std::memcpy(data, buffer_ + begin_, given);
        begin_ += given;
        read_ += given;
        // The size was promised in the entry's header; a file that grew or shrank since is an error.
        if (read_ > size_ || (given == 0 && read_ != size_)) return source_error(error_, ZIP_ER_INCONS);
        return static_cast<zip_int64_t>(given);
      }
      case ZIP_SOURCE_CLOSE:
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* status = zip::source_arguments<zip_stat_t>(data, length, &error_);
        if (status == nullptr) return -1;
        zip::stat_init(status);
        status->size = size_;
        status->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip::error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        return source_error(error_, ZIP_ER_OPNOTSUPP);
    }
  }

  fs::path path_;
  std::uintmax_t size_;
  char* buffer_;
  int fd_ = -1;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uintmax_t read_ = 0;
  zip_error_t error_;
};

// The archive file being written: libzip's small writes are gathered and written in large
// pieces; a seek (libzip goes back to complete each entry's header) writes what is gathered.
class ArchiveFileSink {
 public:
  explicit ArchiveFileSink(const fs::path& path) {
    zip::error_init(&error_);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw Error(fmt::format("Could not write {}: {}", path.string(), errno_text()));
  }
  ~ArchiveFileSink() {
    if (fd_ >= 0) ::close(fd_);
    zip::error_fini(&error_);
  }
  ArchiveFileSink(const ArchiveFileSink&) = delete;
  ArchiveFileSink& operator=(const ArchiveFileSink&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFileSink*>(state)->handle(data, length, command);
  }

 private:
  bool flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t now = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                   static_cast<off_t>(pending_at_ + done));
      if (now < 0 && errno == EINTR) continue;
      if (now < 0) {
        zip::error_set(&error_, ZIP_ER_WRITE, errno);
        return false;
      }
      done += static_cast<std::size_t>(now);
    }
    pending_at_ += pending_.size();
    pending_.clear();
    return true;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      // The archive is made anew: there is nothing to read.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_READ:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* status = zip::source_arguments<zip_stat_t>(data, length, &error_);
        if (status == nullptr) return -1;
        zip::stat_init(status);
        status->size = 0;
        status->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        if (::ftruncate(fd_, 0) != 0) return source_error(error_, ZIP_ER_WRITE, errno);
        pending_.clear();
        pending_.reserve(kIoChunk);
        pending_at_ = 0;
        end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const auto* bytes = static_cast<const char*>(data);
        pending_.insert(pending_.end(), bytes, bytes + length);
        end_ = std::max<std::uint64_t>(end_, pending_at_ + pending_.size());
        if (pending_.size() >= kIoChunk && !flush()) return -1;
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* seek = zip::source_arguments<zip_source_args_seek_t>(data, length, &error_);
        if (seek == nullptr || !flush()) return -1;
        const std::int64_t base = seek->whence == SEEK_SET   ? 0
                                  : seek->whence == SEEK_CUR ? static_cast<std::int64_t>(pending_at_)
                                                             : static_cast<std::int64_t>(end_);
        if (base + seek->offset < 0) return source_error(error_, ZIP_ER_INVAL);
        pending_at_ = static_cast<std::uint64_t>(base + seek->offset);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(pending_at_ + pending_.size());
      case ZIP_SOURCE_COMMIT_WRITE:
        return flush() ? 0 : -1;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        pending_.clear();
        if (::ftruncate(fd_, 0) != 0) return source_error(error_, ZIP_ER_WRITE, errno);
        return 0;
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip::error_to_data(&error_, data, length);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default:
        return source_error(error_, ZIP_ER_OPNOTSUPP);
    }
  }

  int fd_ = -1;
  std::vector<char> pending_;
  std::uint64_t pending_at_ = 0;  // where pending_ goes in the file
  std::uint64_t end_ = 0;         // the file's length as written so far
  zip_error_t error_;
};

// An archive being written into an existing (empty) file; discarded, with the file left empty,
// unless closed.
class ZipWriter {
 public:
  explicit ZipWriter(const fs::path& path) : path_(path), sink_(path) {
    zip_error_t error;
    zip::error_init(&error);
    zip_source_t* target = zip::source_function_create(&ArchiveFileSink::callback, &sink_, &error);
    if (target != nullptr) archive_ = zip::open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::string reason = zip::error_strerror(&error);
    zip::error_fini(&error);
    if (archive_ == nullptr) {
      if (target != nullptr) zip::source_free(target);
      throw Error(fmt::format("Could not create {}: {}", path.string(), reason));
    }
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter() {
    if (archive_ != nullptr) zip::discard(archive_);
  }

  void add_folder(const std::string& name) {
    const zip_int64_t index = zip::dir_add(archive_, name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) fail(name);
    settle(static_cast<zip_uint64_t>(index), kFolderMode, name);
  }

  void add_file(const std::string& name, const fs::path& source, std::uintmax_t size) {
    if (size >= kMaxEntrySize) {
      throw Error(fmt::format("{} is 4 GiB or larger, which a backup archive cannot hold", source.string()));
    }
    auto* state = new FileEntrySource(source, size, read_buffer_.get());
    zip_source_t* data = zip::source_function(archive_, &FileEntrySource::callback, state);
    if (data == nullptr) {
      delete state;
      fail(name);
    }
    const zip_int64_t index = zip::file_add(archive_, name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip::source_free(data);  // frees the state too
      fail(name);
    }
    settle(static_cast<zip_uint64_t>(index), kFileMode, name);
  }

  // Writes the entries (the files are read now) and the central directory.
  void close() {
    if (zip::close(archive_) != 0) {
      const std::string reason = zip::strerror(archive_);
      throw Error(fmt::format("Could not write {}: {}", path_.string(), reason));
    }
    archive_ = nullptr;
  }

 private:
  void settle(zip_uint64_t index, zip_uint32_t mode, const std::string& name) {
    if (zip::set_file_compression(archive_, index, ZIP_CM_STORE, 0) != 0 ||
        zip::file_set_dostime(archive_, index, kDosTime, kDosDate, 0) != 0 ||
        zip::file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
      fail(name);
    }
  }

  [[noreturn]] void fail(const std::string& name) {
    throw Error(fmt::format("Could not add {} to {}: {}", name, path_.string(), zip::strerror(archive_)));
  }

  fs::path path_;
  ArchiveFileSink sink_;  // outlives the archive, which is closed or discarded first
  std::unique_ptr<char[]> read_buffer_{new char[kIoChunk]};
  zip_t* archive_ = nullptr;
};

struct FolderToList {
  fs::path path;
  std::string name;  // below the source, "" for the source itself
};

// The walk: the stack's last folder is listed next, its entries in the file system's order.
void write_folder_entries(ZipWriter& writer, const fs::path& source, const ArchiveOverrides& overrides) {
  std::vector<FolderToList> stack{{source, ""}};
  // Folders reached through links are listed once, so a link to a parent ends.
  std::set<std::pair<dev_t, ino_t>> listed;
  struct stat source_status {};
  if (::stat(source.c_str(), &source_status) != 0 || !S_ISDIR(source_status.st_mode)) {
    throw Error(fmt::format("Could not read the folder {}: {}", source.string(), errno_text()));
  }
  listed.emplace(source_status.st_dev, source_status.st_ino);

  while (!stack.empty()) {
    const FolderToList folder = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator entries(folder.path, error);
    if (error) throw Error(fmt::format("Could not read the folder {}: {}", folder.path.string(), error.message()));
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      const fs::path path = entries->path();
      const std::string name = folder.name + path.filename().string();
      if (overrides.skipped.contains(name)) continue;
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) {
        throw Error(fmt::format("Could not read {}: {}", path.string(), errno_text()));
      }
      if (S_ISREG(status.st_mode)) {
        const auto substitute = overrides.substitutes.find(name);
        if (substitute == overrides.substitutes.end()) {
          writer.add_file(name, path, static_cast<std::uintmax_t>(status.st_size));
        } else {
          writer.add_file(name, substitute->second, fs::file_size(substitute->second));
        }
      } else if (S_ISDIR(status.st_mode)) {
        writer.add_folder(name + "/");
        if (overrides.emptied.contains(name)) continue;
        if (listed.emplace(status.st_dev, status.st_ino).second) stack.push_back({path, name + "/"});
      }
    }
    if (error) throw Error(fmt::format("Could not read the folder {}: {}", folder.path.string(), error.message()));
  }
}

bool is_drive(std::string_view part) {
  return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

// The archive of a zip file open for reading; closed on destruction.
class ZipReader {
 public:
  explicit ZipReader(const fs::path& path) {
    require_zip();
    int code = 0;
    // The consistency check compares every local header with the central directory, so a
    // damaged or crafted archive is refused before anything is unpacked.
    archive_ = zip::open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive_ != nullptr) return;
    if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_MEMORY) {
      throw Error(fmt::format("Could not open {}: {}", path.string(), zip_error_text(code)));
    }
    throw BackupRefused(fmt::format("{} is not a backup archive: {}", path.string(), zip_error_text(code)));
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader() {
    if (archive_ != nullptr) zip::discard(archive_);
  }

  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_ = nullptr;
};

struct PlannedEntry {
  zip_uint64_t index = 0;
  fs::path path;
  bool is_folder = false;
  zip_uint64_t size = 0;
};

std::vector<PlannedEntry> plan_extraction(zip_t* archive) {
  const zip_int64_t count = zip::get_num_entries(archive, 0);
  std::vector<PlannedEntry> plan;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t status;
    zip::stat_init(&status);
    if (zip::stat_index(archive, index, 0, &status) != 0 || !(status.valid & ZIP_STAT_NAME)) {
      throw BackupRefused(fmt::format("The backup archive is damaged: {}", zip::strerror(archive)));
    }
    const std::string_view name = status.name;
    PlannedEntry entry{index, {}, false, (status.valid & ZIP_STAT_SIZE) ? status.size : 0};
    const auto path = archive_entry_path(name, entry.is_folder);
    if (!path) throw BackupRefused(fmt::format("The backup archive holds an entry that leaves its folder: {}", name));
    entry.path = *path;
    if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE) {
      throw BackupRefused(fmt::format("The backup archive holds an encrypted entry: {}", name));
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip::file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      const mode_t mode = attributes >> 16;
      if (S_ISLNK(mode)) throw BackupRefused(fmt::format("The backup archive holds a link: {}", name));
      if (S_ISDIR(mode)) {
        entry.is_folder = true;
      } else if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) {
        throw BackupRefused(fmt::format("The backup archive holds a special file: {}", name));
      }
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

// `target` or, while it does not exist yet, the nearest folder above it decides the disk.
void require_free_space(const fs::path& target, const std::vector<PlannedEntry>& plan) {
  std::uintmax_t needed = 0;
  for (const PlannedEntry& entry : plan) {
    if (__builtin_add_overflow(needed, entry.size, &needed)) {
      throw BackupRefused("The backup archive declares sizes that no disk can hold");
    }
  }
  fs::path probe = target;
  std::error_code error;
  while (!fs::exists(probe, error) && probe.has_parent_path() && probe.parent_path() != probe) probe = probe.parent_path();
  struct statvfs space {};
  if (::statvfs(probe.c_str(), &space) != 0) return;
  const std::uintmax_t available = std::uintmax_t(space.f_bavail) * space.f_frsize;
  if (needed > available) {
    throw Error(fmt::format("Not enough free disk space to unpack the backup: it needs {} MB, {} MB are free",
                            needed / 1000000, available / 1000000));
  }
}

void unpack_file(zip_t* archive, const PlannedEntry& entry, const fs::path& destination, std::vector<char>& buffer) {
  zip_file_t* data = zip::fopen_index(archive, entry.index, 0);
  if (data == nullptr) {
    throw BackupRefused(fmt::format("Could not read {} from the backup archive: {}", entry.path.generic_string(),
                                    zip::strerror(archive)));
  }
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(data, [](zip_file_t* file) { return zip::fclose(file); });
  // No link can be in the folder (none is unpacked), and O_NOFOLLOW keeps it so.
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(fmt::format("Could not create {}: {}", destination.string(), errno_text()));
  const std::unique_ptr<int, void (*)(int*)> file(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  zip_uint64_t total = 0;
  while (true) {
    const zip_int64_t read = zip::fread(data, buffer.data(), buffer.size());
    if (read < 0) {
      throw BackupRefused(fmt::format("The backup archive is damaged at {}: {}", entry.path.generic_string(),
                                      zip::file_strerror(data)));
    }
    if (read == 0) break;
    total += static_cast<zip_uint64_t>(read);
    if (total > entry.size) {
      throw BackupRefused(fmt::format("The backup archive is damaged at {}", entry.path.generic_string()));
    }
    for (zip_int64_t written = 0; written < read;) {
      const ssize_t now = ::write(fd, buffer.data() + written, static_cast<std::size_t>(read - written));
      if (now < 0) {
        if (errno == EINTR) continue;
        throw Error(fmt::format("Could not write {}: {}", destination.string(), errno_text()));
      }
      written += now;
    }
  }
  if (total != entry.size) {
    throw BackupRefused(fmt::format("The backup archive is damaged at {}", entry.path.generic_string()));
  }
}

// The restored database must open and pass SQLite's quick check.
void check_restored_database(const fs::path& database_file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(database_file, error))) {
    throw BackupRefused("The backup archive holds no database (database/database.v2.db)");
  }
  try {
    db::Connection connection(database_file, db::OpenMode::ReadWrite);
    db::Statement check(connection, "PRAGMA quick_check");
    std::vector<std::string> problems;
    while (check.step()) {
      std::string line = check.column_text(0);
      if (line != "ok") problems.push_back(std::move(line));
    }
    if (!problems.empty()) {
      throw BackupRefused(fmt::format("The backup's database is damaged: {}", problems.front()));
    }
  } catch (const db::SqlError& failure) {
    throw BackupRefused(fmt::format("The backup's database does not open: {}", failure.message()));
  }
}

// Moves the checked folder to restore-backup in one rename; a folder staged before is exchanged
// with it atomically and then lies at the checked folder's old place, to be removed.
void stage(TemporaryFile& unpacked, const fs::path& staged) {
  if (::rename(unpacked.path().c_str(), staged.c_str()) == 0) {
    unpacked.keep();
  } else if (errno == ENOTEMPTY || errno == EEXIST) {
    if (::renameat2(AT_FDCWD, unpacked.path().c_str(), AT_FDCWD, staged.c_str(), RENAME_EXCHANGE) != 0) {
      throw Error(fmt::format("Could not stage the restore at {}: {}", staged.string(), errno_text()));
    }
  } else {
    throw Error(fmt::format("Could not stage the restore at {}: {}", staged.string(), errno_text()));
  }
  sync_folder(staged.parent_path());
}

// Puts what was written on the disk of `folder` onto the disk.
void sync_file_system(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(fmt::format("Could not open {}: {}", folder.string(), errno_text()));
  const int result = ::syncfs(fd);
  const int error_number = errno;
  ::close(fd);
  if (result != 0) throw Error(fmt::format("Could not write {}: {}", folder.string(), std::strerror(error_number)));
}

// The archive of main in `target_folder`; called under backup_mutex.
fs::path write_backup_archive(db::Pool& pool, const AppPaths& paths, const fs::path& target_folder) {
  std::error_code error;
  if (!fs::is_directory(target_folder, error)) {
    throw Error(fmt::format("The folder {} does not exist", target_folder.string()));
  }
  remove_archive_leftovers(target_folder);
  const fs::path archive = target_folder / backup_archive_name(local_timestamp_text());

  // Beside main (same disk), outside what is archived.
  TemporaryFile snapshot(paths.app_dir, kSnapshotPrefix);
  snapshot_database(pool, snapshot.path());

  const std::string database = paths.database_file_path.lexically_relative(paths.main_dir).generic_string();
  ArchiveOverrides overrides;
  overrides.substitutes.emplace(database, snapshot.path());
  // The live file's companions describe the live file, not the snapshot.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) overrides.skipped.insert(database + suffix);
  overrides.emptied.insert(paths.temp_dir_path.lexically_relative(paths.main_dir).generic_string());

  const auto started = std::chrono::steady_clock::now();
  zip_folder(archive, paths.main_dir, overrides);
  logging::info(kLogTarget, "backup written to {} in {} ms", archive.string(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return archive;
}

}  // namespace

void hold_backup_archives(bool held, std::chrono::milliseconds at_most) {
  ArchiveHold& hold = archive_hold();
  {
    std::lock_guard lock(hold.mutex);
    hold.held = held;
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    hold.until = at_most >= room ? Clock::time_point::max() : now + at_most;
  }
  hold.changed.notify_all();
}

void remove_backup_leftovers(const AppPaths& paths, const fs::path& desktop) {
  std::lock_guard lock(backup_mutex());
  remove_leftovers(paths.app_dir);
  remove_archive_leftovers(paths.app_dir);
  remove_archive_leftovers(desktop);
}

std::string backup_archive_name(std::string_view stamp) { return fmt::format("{}{}.zip", kArchivePrefix, stamp); }

bool is_archive_leftover_name(std::string_view name) {
  // "." + backup_archive_name(local_timestamp_text()) + ".part-" + the six characters of mkstemp.
  static const std::regex kPattern(R"(\.tellaro-quillon-backup-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.zip\.part-[A-Za-z0-9]{6})");
  return std::regex_match(name.begin(), name.end(), kPattern);
}

void zip_folder(const fs::path& archive_path, const fs::path& source, const ArchiveOverrides& overrides) {
  require_zip();
  const fs::path folder = archive_path.has_parent_path() ? archive_path.parent_path() : fs::path(".");
  // Hidden while it grows; the final name appears only for a complete archive.
  TemporaryFile pending(folder, fmt::format(".{}.part-", archive_path.filename().string()));
  // Locked until renamed, so that the leftover sweep of another export leaves it alone.
  const int busy = ::open(pending.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (busy < 0 || ::flock(busy, LOCK_EX) != 0) {
    if (busy >= 0) ::close(busy);
    throw Error(fmt::format("Could not write {}: {}", pending.path().string(), errno_text()));
  }
  const std::unique_ptr<int, void (*)(int*)> release(new int(busy), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  {
    ZipWriter writer(pending.path());
    write_folder_entries(writer, source, overrides);
    writer.close();
  }
  sync_file(pending.path());
  if (::rename(pending.path().c_str(), archive_path.c_str()) != 0) {
    throw Error(fmt::format("Could not write {}: {}", archive_path.string(), errno_text()));
  }
  pending.keep();
  sync_folder(folder);
}

void snapshot_database(db::Pool& pool, const fs::path& destination) {
  auto source = pool.acquire();
  sqlite3* target = nullptr;
  const int opened = sqlite3_open_v2(destination.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(target, sqlite3_close);
  if (opened != SQLITE_OK) {
    throw Error(fmt::format("Could not create the database copy {}: {}", destination.string(),
                            target ? sqlite3_errmsg(target) : sqlite3_errstr(opened)));
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source->raw(), "main");
  if (backup == nullptr) throw Error(fmt::format("Could not copy the database: {}", sqlite3_errmsg(target)));
  // All pages in one step: one read transaction, so the copy is one consistent state. In WAL
  // mode writers are not held up by it.
  int result = SQLITE_OK;
  for (int attempt = 0; attempt < 100; ++attempt) {
    result = sqlite3_backup_step(backup, -1);
    if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int finished = sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE || finished != SQLITE_OK) {
    throw Error(fmt::format("Could not copy the database: {}", sqlite3_errstr(result != SQLITE_DONE ? result : finished)));
  }
}

fs::path create_backup_archive(db::Pool& pool, const AppPaths& paths, const fs::path& target_folder) {
  std::lock_guard lock(backup_mutex());
  remove_leftovers(paths.app_dir);
  return write_backup_archive(pool, paths, target_folder);
}

std::optional<fs::path> archive_entry_path(std::string_view name, bool& is_folder) {
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  is_folder = !text.empty() && text.back() == '/';
  if (text.empty() || text.front() == '/') return std::nullopt;
  fs::path result;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (first && is_drive(part)) return std::nullopt;
    first = false;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    result /= std::string(part);
  }
  if (result.empty()) return std::nullopt;
  return result;
}

void extract_archive(const fs::path& archive_path, const fs::path& target, const std::optional<fs::path>& required_file) {
  ZipReader reader(archive_path);
  // Every entry is judged before anything is written.
  const std::vector<PlannedEntry> plan = plan_extraction(reader.get());
  if (required_file && std::ranges::none_of(plan, [&](const PlannedEntry& entry) {
        return !entry.is_folder && entry.path == *required_file;
      })) {
    throw BackupRefused(fmt::format("The backup archive holds no database ({})", required_file->generic_string()));
  }
  require_free_space(target, plan);
  std::error_code error;
  fs::create_directories(target, error);
  if (error) throw Error(fmt::format("Could not create {}: {}", target.string(), error.message()));
  std::vector<char> buffer(kCopyBuffer);
  for (const PlannedEntry& entry : plan) {
    const fs::path destination = target / entry.path;
    fs::create_directories(entry.is_folder ? destination : destination.parent_path(), error);
    if (error) throw Error(fmt::format("Could not create {}: {}", destination.string(), error.message()));
    if (!entry.is_folder) unpack_file(reader.get(), entry, destination, buffer);
  }
}

void restore_backup_archive(db::Pool& pool, const AppPaths& paths, const fs::path& archive_path,
                            const RestoreSteps& steps) {
  std::lock_guard lock(backup_mutex());
  remove_leftovers(paths.app_dir);
  // Beside main and restore-backup, so that staging is one rename on one disk.
  TemporaryFile unpacked = TemporaryFile::folder(paths.app_dir, kUnpackPrefix);
  const fs::path database = paths.database_file_path.lexically_relative(paths.main_dir);
  extract_archive(archive_path, unpacked.path(), database);
  check_restored_database(unpacked.path() / database);
  // The unpacked files are on disk before the staged folder can replace main.
  sync_file_system(unpacked.path());
  if (steps.checked) steps.checked();

  // The main folder as it is now, in case the restored data is not what the doctor wanted.
  write_backup_archive(pool, paths, paths.app_dir);

  stage(unpacked, paths.restore_backup_dir);
  logging::info(kLogTarget, "backup {} staged; it replaces the data at the next start", archive_path.string());
  if (steps.staged) steps.staged();
}

}  // namespace quillon
