/*
 * Makes uniquely named files and folders that are deleted with their object unless they are kept.
 * Each path is registered with the exit guard at creation and unregistered once it is removed or
 * kept. Bytes go through the raw descriptor until stream() is called, after which the stream owns
 * the descriptor and write() uses it too. Closing ends writing, and keep and keep_as close first,
 * then give up the duty to delete.
 */
#include "utils/helpers/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/exit_guard.hpp"

namespace quillon {
namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

// mkostemp and mkdtemp require the six trailing X's and overwrite them in place with the unique
// part.
std::string pattern_in(const fs::path& folder, std::string_view prefix) {
  return (folder / (std::string(prefix) + "XXXXXX")).string();
}

}  // namespace

TemporaryFile::TemporaryFile(const fs::path& folder, std::string_view prefix) {
  path_ = exit_guard().track([&] {
    std::string pattern = pattern_in(folder, prefix);
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw Error(fmt::format("Could not create a file in {}: {}", folder.string(), errno_text()));
    return fs::path(pattern);
  });
}

// Adopts a path that already exists. A folder comes with fd -1, so write and stream throw on it.
TemporaryFile::TemporaryFile(Made, fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}

TemporaryFile TemporaryFile::folder(const fs::path& parent, std::string_view prefix) {
  fs::path made = exit_guard().track([&] {
    std::string pattern = pattern_in(parent, prefix);
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw Error(fmt::format("Could not write into {}: {}", parent.string(), errno_text()));
    }
    return fs::path(pattern);
  });
  return TemporaryFile(Made{}, std::move(made), -1);
}

TemporaryFile::~TemporaryFile() {
  // fclose also closes the descriptor under the stream, so only one of the two may be closed.
  if (stream_ != nullptr) std::fclose(stream_);
  else if (fd_ >= 0) ::close(fd_);
  if (kept_ || path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  exit_guard().untrack(path_);
}

// The source is left with no handle, an empty path and kept_ set, so its destructor neither closes
// nor deletes anything.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), stream_(std::exchange(other.stream_, nullptr)),
      size_(other.size_), kept_(std::exchange(other.kept_, true)) {
  other.path_.clear();
}

void TemporaryFile::write(std::string_view bytes) {
  if (stream_ != nullptr) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) fail("write");
    size_ += bytes.size();
    return;
  }
  if (fd_ < 0) throw Error("The file is closed");
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    // A signal may interrupt the call before any byte is written, so it is retried; a short write
    // goes round again with the rest.
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(done));
    size_ += static_cast<std::uint64_t>(done);
  }
}

std::FILE* TemporaryFile::stream() {
  if (stream_ != nullptr) return stream_;
  if (fd_ < 0) throw Error("The file is closed");
  stream_ = ::fdopen(fd_, "wb");
  if (stream_ == nullptr) fail("write");
  // Given up only after fdopen succeeds; on failure the destructor still closes the descriptor.
  fd_ = -1;
  std::setvbuf(stream_, nullptr, _IOFBF, 64 * 1024);
  return stream_;
}

void TemporaryFile::close_file(bool synced) {
  if (stream_ != nullptr) {
    // Cleared before anything can fail, so that the destructor does not close the same stream
    // again after a throw.
    std::FILE* stream = std::exchange(stream_, nullptr);
    // The flush comes first because fsync covers only what has left the stream's buffer.
    const bool written = std::fflush(stream) == 0 && (!synced || ::fsync(::fileno(stream)) == 0);
    // fclose may overwrite errno, and the first failure is the one to report.
    const int saved = errno;
    const bool closed = std::fclose(stream) == 0;
    if (!written) errno = saved;
    if (!written || !closed) fail("write");
  } else if (fd_ >= 0) {
    const int fd = std::exchange(fd_, -1);
    const bool written = !synced || ::fsync(fd) == 0;
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!written) errno = saved;
    if (!written || !closed) fail("write");
  }
}

void TemporaryFile::close() { close_file(true); }

fs::path TemporaryFile::keep(bool synced) {
  close_file(synced);
  // Reached only if closing succeeded; otherwise the destructor still deletes the file.
  kept_ = true;
  exit_guard().untrack(path_);
  return path_;
}

void TemporaryFile::keep_as(const fs::path& destination) {
  close_file(true);
  // The contents are synced before the rename, so the destination name does not appear ahead of
  // its data. rename replaces an existing file in one step but fails across file systems.
  if (::rename(path_.c_str(), destination.c_str()) != 0) {
    throw Error(fmt::format("Could not move {} into place: {}", destination.string(), errno_text()));
  }
  kept_ = true;
  exit_guard().untrack(path_);
}

// Reads errno, so it must be called before another call can change it.
void TemporaryFile::fail(std::string_view action) const {
  throw Error(fmt::format("Could not {} {}: {}", action, path_.string(), errno_text()));
}

}  // namespace quillon
