/*
 * Lets the backup tests inspect and produce archives without going through the code under test.
 * The reading side decodes the raw bytes of a finished ZIP file; the building side adds entries
 * through libzip, and only closing it writes the file, while dropping it unclosed discards the
 * additions. A scope guard makes writes into a folder fail and undoes that at the end of its life.
 */
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::testing {

// One record of a ZIP file's central directory, as written on disk.
struct CentralEntry {
  std::string name;
  // The high byte names the system the entry was made on, the low byte a version of the ZIP
  // specification.
  std::uint16_t made_by = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  std::vector<std::uint16_t> extra_ids;
};

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads the central directory straight from the bytes, so that the test sees what the writer put
// there and not what a reading library makes of it.
inline std::vector<CentralEntry> central_directory(const std::filesystem::path& archive) {
  const std::string bytes = file_bytes(archive);
  const auto u16 = [&](std::size_t at) {
    // Little-endian: the bytes 21 00 give 0x0021. Because at() checks its index, a truncated
    // directory ends in an exception and not in a read past the end.
    return std::uint16_t(std::uint8_t(bytes.at(at)) | std::uint8_t(bytes.at(at + 1)) << 8);
  };
  const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  // Searched from the back, as this record stands at the end of the file and stored data before it
  // may hold the same four bytes.
  const auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory");
  const std::uint16_t count = u16(end + 10);
  std::size_t at = u32(end + 16);
  std::vector<CentralEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (u32(at) != 0x02014b50) throw std::runtime_error("bad central directory record");
    CentralEntry entry;
    entry.made_by = u16(at + 4);
    entry.method = u16(at + 10);
    entry.dos_time = u16(at + 12);
    entry.dos_date = u16(at + 14);
    const std::uint16_t name_length = u16(at + 28);
    const std::uint16_t extra_length = u16(at + 30);
    const std::uint16_t comment_length = u16(at + 32);
    entry.external_attributes = u32(at + 38);
    entry.name = bytes.substr(at + 46, name_length);
    // An extra field is a two-byte id, a two-byte length and that many bytes of data; a rest too
    // short for this four-byte head ends the loop.
    for (std::size_t extra = at + 46 + name_length; extra + 4 <= at + 46 + name_length + extra_length;) {
      entry.extra_ids.push_back(u16(extra));
      extra += 4 + u16(extra + 2);
    }
    entries.push_back(std::move(entry));
    at += 46 + name_length + extra_length + comment_length;
  }
  return entries;
}

// Hand-made archives, hostile ones included: every entry exactly as given.
class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(const std::filesystem::path& path) {
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_) throw std::runtime_error("cannot create test archive");
  }
  ~ArchiveBuilder() {
    if (archive_) zip_discard(archive_);
  }

  ArchiveBuilder& file(const std::string& name, const std::string& bytes, std::optional<std::uint32_t> mode = {}) {
    contents_.push_back(bytes);
    zip_source_t* source = zip_source_buffer(archive_, contents_.back().data(), contents_.back().size(), 0);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add " + name);
    // The Unix mode belongs in the upper 16 bits: 0120777 is 0xA1FF and is stored as 0xA1FF0000.
    if (mode) zip_file_set_external_attributes(archive_, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, *mode << 16);
    return *this;
  }
  ArchiveBuilder& folder(const std::string& name) {
    if (zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("cannot add " + name);
    return *this;
  }
  // In a ZIP file a symbolic link is an entry whose mode says so and whose content is the target
  // path.
  ArchiveBuilder& link(const std::string& name, const std::string& target) { return file(name, target, 0120777); }

  void close() {
    if (zip_close(archive_) != 0) throw std::runtime_error(zip_strerror(archive_));
    // A successful zip_close has freed the handle, so the destructor must not discard it again;
    // after a failure it is still set and gets discarded there.
    archive_ = nullptr;
  }

 private:
  zip_t* archive_ = nullptr;
  std::list<std::string> contents_;  // zip_source_buffer reads them at close; a list never moves them
};

// A folder that not even root can write into (the immutable flag) for as long as this lives.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::filesystem::path& folder) : folder_(folder) {
    // Permission bits hold back an ordinary user but not root, for whom the immutable flag is set
    // instead.
    if (::geteuid() != 0) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      applied_ = true;
      return;
    }
    applied_ = set_immutable(true);
  }
  // Undone the way it was applied; otherwise the folder's files could not be deleted afterwards.
  ~UnwritableFolder() {
    if (!applied_) return;
    if (::geteuid() != 0) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    } else {
      set_immutable(false);
    }
  }
  // False when the flag could not be set, for example on a file system without it; a test has to
  // ask before it counts on writes failing.
  bool applied() const { return applied_; }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      // Changes one bit of the flags just read, so that the folder's other flags survive.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path folder_;
  bool applied_ = false;
};

}  // namespace quillon::testing
