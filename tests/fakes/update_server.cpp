/*
 * Serves update manifests and package files to an updater under test, and builds the archives to
 * serve. One GET handler logs each path, then answers from state that the test sets through the
 * other methods. That state is guarded by one mutex, and one condition variable signals both new
 * requests and the release of held files. Archives are built in memory, with make_tar() laying out
 * the entries and gzip() compressing the result.
 */
#include "fakes/update_server.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <zlib.h>

#include "support/timing.hpp"

namespace quillon::testing {

FakeUpdateServer::FakeUpdateServer(std::string host) : peer_(std::move(host)) {
  peer_.server().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    requested_.push_back(request.path);
    changed_.notify_all();
    if (request.path.starts_with("/updates/")) {
      response.status = manifest_status_;
      // With no body set, only the status is sent, as with the initial 204.
      if (!manifest_body_.empty()) response.set_content(manifest_body_, "application/json");
      return;
    }
    const auto file = files_.find(request.path);
    if (file == files_.end()) {
      response.status = 404;
      return;
    }
    response.set_content(file->second, "application/octet-stream");
    // The reply leaves only when the handler returns, so waiting here holds it back. The wait
    // gives up the mutex, which lets release_files() and other requests proceed. Unknown paths
    // have already been answered with 404 and are not held.
    changed_.wait(lock, [this] { return !files_held_; });
  });
  peer_.start();
}

// A held answer would keep the server from stopping.
FakeUpdateServer::~FakeUpdateServer() { release_files(); }

void FakeUpdateServer::answer_manifest(int status, std::string body) {
  std::lock_guard lock(mutex_);
  manifest_status_ = status;
  manifest_body_ = std::move(body);
}

void FakeUpdateServer::serve_file(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

void FakeUpdateServer::hold_files() {
  std::lock_guard lock(mutex_);
  files_held_ = true;
}

void FakeUpdateServer::release_files() {
  std::lock_guard lock(mutex_);
  files_held_ = false;
  changed_.notify_all();
}

bool FakeUpdateServer::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, scaled(timeout), [&] { return std::ranges::count(requested_, path) > 0; });
}

std::vector<std::string> FakeUpdateServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::string make_tar(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string tar;
  for (const auto& [name, contents] : files) {
    std::string header(512, '\0');
    // Copying at most 99 bytes leaves a NUL at the end of the 100-byte name field; longer names
    // are cut.
    name.copy(header.data(), std::min<std::size_t>(name.size(), 99));
    std::snprintf(header.data() + 100, 8, "%07o", 0755);
    std::snprintf(header.data() + 108, 8, "%07o", 0);
    std::snprintf(header.data() + 116, 8, "%07o", 0);
    // Sizes are written in octal: 600 bytes become "00000001130".
    std::snprintf(header.data() + 124, 12, "%011zo", contents.size());
    std::snprintf(header.data() + 136, 12, "%011o", 0);
    header[156] = '0';
    std::string("ustar").copy(header.data() + 257, 5);
    header[263] = '0';
    header[264] = '0';
    // The checksum is taken with its own field filled with spaces, so this must come after the
    // other fields are set and before the sum.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    tar += header;
    tar += contents;
    // Contents are padded to a 512-byte boundary: 600 bytes get 424 zeros. The outer remainder
    // makes the padding 0, not 512, when the size already fits.
    tar.append((512 - contents.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of the archive.
  tar.append(1024, '\0');
  return tar;
}

std::string make_tar_gz(const std::vector<std::pair<std::string, std::string>>& files) { return gzip(make_tar(files)); }

std::string gzip(std::string bytes) {
  z_stream stream{};
  // Adding 16 to the window bits selects a gzip wrapper instead of zlib's own.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound() gives room for the worst case, so a single deflate() call can finish; the
  // unused tail is trimmed afterwards.
  std::string compressed(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

}  // namespace quillon::testing
