#pragma once

#include <chrono>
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

  // "http://127.0.0.x:port", the online-services address to configure.
  std::string origin() const { return peer_.origin(); }

  void answer_manifest(int status, std::string body = "");
  // Serves `bytes` at `path` ("/packages/...").
  void serve_file(const std::string& path, std::string bytes);
  // Package files are answered only after this wait.
  void delay_files(std::chrono::milliseconds delay);
  // Paths requested so far, in order.
  std::vector<std::string> requested_paths() const;

 private:
  HttpPeer peer_;
  mutable std::mutex mutex_;
  int manifest_status_ = 204;
  std::string manifest_body_;
  std::map<std::string, std::string> files_;
  std::chrono::milliseconds file_delay_{0};
  std::vector<std::string> requested_;
};

// A tar archive holding `files` (name, contents) as regular files.
std::string make_tar(const std::vector<std::pair<std::string, std::string>>& files);
// `bytes` in a gzip wrapper.
std::string gzip(std::string bytes);
// A .tar.gz holding `files`, as update packages are made.
std::string make_tar_gz(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace quillon::testing
