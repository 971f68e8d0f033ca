#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/http_peer.hpp"

namespace quillon::testing {

// The maker's update server on a loopback address: answers every "/updates/..." request with the
// manifest answer set last, and serves package files by path.
class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(std::string host = "127.0.0.7");
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  // "http://127.0.0.x:port", the online-services address to configure.
  std::string origin() const { return peer_.origin(); }

  void answer_manifest(int status, std::string body = "");
  // Serves `bytes` at `path` ("/packages/...").
  void serve_file(const std::string& path, std::string bytes);
  // Package files asked for from now on are answered only once release_files() is called.
  void hold_files();
  void release_files();
  // Paths requested so far, in order.
  std::vector<std::string> requested_paths() const;
  // Waits until `path` has been requested (scaled `timeout`); whether it was.
  bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int manifest_status_ = 204;
  std::string manifest_body_;
  std::map<std::string, std::string> files_;
  bool files_held_ = false;
  std::vector<std::string> requested_;
  // Last, so that it stops (and its handlers end) before the state they use goes.
  HttpPeer peer_;
};

// A tar archive holding `files` (name, contents) as regular files.
std::string make_tar(const std::vector<std::pair<std::string, std::string>>& files);
// `bytes` in a gzip wrapper.
std::string gzip(std::string bytes);
// A .tar.gz holding `files`, as update packages are made.
std::string make_tar_gz(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace quillon::testing
