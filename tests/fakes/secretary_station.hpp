#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quillon::testing {

// The clinic account of this test process: tests running side by side never pair with each
// other's stations.
std::string default_account_id();

// The station settings of a program to be started with its application folder under
// `app_dir`: the clinic account of default_account_id(), so that the fake stations pair with it.
void write_clinic_account(const std::filesystem::path& app_dir);

// A secretary station on a loopback address (port 8899 unless told otherwise): it answers the
// discovery probe with its account, pairs and pings with its state, and records every request.
class FakeSecretaryStation {
 public:
  struct Received {
    std::string method;
    std::string path;
    std::string body;
    std::optional<std::string> content_type;  // nothing: no Content-Type header
  };

  // A canned answer for one path, in place of the station's own.
  struct Canned {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  explicit FakeSecretaryStation(std::string host, std::string account_id = default_account_id(),
                                std::uint16_t port = 8899);
  ~FakeSecretaryStation();
  FakeSecretaryStation(const FakeSecretaryStation&) = delete;
  FakeSecretaryStation& operator=(const FakeSecretaryStation&) = delete;

  // Binds and serves; throws when the address cannot be bound.
  void start();
  // Stops serving: the address refuses connections until start() again.
  void stop();

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

  // What "/connect" and "/ping" answer (a SecretaryState).
  void set_version(std::string version);
  void set_pending_appointments_json(std::string json_array);
  void set_canned(const std::string& path, Canned answer);
  // Delays every answer (to outlast a client's time-out).
  void set_delay(std::chrono::milliseconds delay);

  // Every request but the discovery probes (other tests' scans reach this station too).
  std::vector<Received> received() const;
  std::vector<Received> received_on(const std::string& path) const;
  // Waits until `count` requests to `path` have arrived; false when the time runs out (`timeout`
  // stretched by the time scale as the wait begins).
  bool wait_for(const std::string& path, std::size_t count, std::chrono::milliseconds timeout);
  void clear_received();

  // The SecretaryState text the station answers with.
  std::string state_json() const;

 private:
  void answer(const httplib::Request& request, httplib::Response& response);

  std::string host_;
  std::string account_id_;
  std::uint16_t port_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string version_ = "v3.1.0";
  std::string pending_ = "[]";
  std::chrono::milliseconds delay_{0};
  std::map<std::string, Canned> canned_;
  std::vector<Received> received_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// A host that takes connections into its backlog and never answers: a station that hangs.
class SilentHost {
 public:
  explicit SilentHost(const std::string& host, std::uint16_t port = 8899);
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;

 private:
  int socket_ = -1;
};

}  // namespace quillon::testing
