#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "support/temp_dir.hpp"

namespace quillon::testing {

// An HTTP or HTTPS server on a loopback address, serving from a thread of its own. Routes are
// added through server() before start(). HTTPS uses a certificate made for the address at
// construction; ca_file() is the file a client must trust.
class HttpPeer {
 public:
  enum class Scheme { Http, Https };

  explicit HttpPeer(std::string host, Scheme scheme = Scheme::Http);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds to a free port and serves.
  void start();

  // "http://127.0.0.x:port" or "https://127.0.0.x:port".
  std::string origin() const;
  // "127.0.0.x:port".
  std::string authority() const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  std::string host_;
  Scheme scheme_;
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace quillon::testing
