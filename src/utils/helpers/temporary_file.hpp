#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace quillon {

// A file (or folder) made under a new name, mode 0600 (0700), and removed with everything in it
// when dropped, unless kept. The exit guard knows it meanwhile, so that a stop that cuts the
// writing short removes it too; once the exit has begun, making one throws ProgramStopping.
class TemporaryFile {
 public:
  // `folder`/`prefix` followed by six letters or digits, open for writing. Throws quillon::Error
  // when the file cannot be made.
  TemporaryFile(const std::filesystem::path& folder, std::string_view prefix);
  // An empty folder `parent`/`prefix` followed by six letters or digits.
  static TemporaryFile folder(const std::filesystem::path& parent, std::string_view prefix);

  ~TemporaryFile();
  TemporaryFile(TemporaryFile&&) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Bytes written with write().
  std::uint64_t size() const { return size_; }
  // Appends; throws quillon::Error on a write failure.
  void write(std::string_view bytes);
  // A buffered stream over the file, for writers that want one; write() goes through it after.
  std::FILE* stream();
  // Closes the file, flushed and on the disk; it stays until dropped or kept.
  void close();
  // Closes the file (flushed, and on the disk when `synced`); it stays for good under its name.
  std::filesystem::path keep(bool synced = false);
  // Closes the file, on the disk, and renames it to `destination`, which is replaced.
  void keep_as(const std::filesystem::path& destination);

 private:
  struct Made {};
  TemporaryFile(Made, std::filesystem::path path, int fd);
  void close_file(bool synced);
  [[noreturn]] void fail(std::string_view action) const;

  std::filesystem::path path_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
  bool kept_ = false;
};

}  // namespace quillon
