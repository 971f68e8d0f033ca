#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Peers that pipeline one request over and over on many connections and never read a reply.
namespace quillon::testing {

// `per_source` connections from each loopback source address, each sending `request` again and
// again as fast as the server takes it, on a thread of its own until stopped. A connection the
// server closes is opened again, so that the attack holds whatever the server lets it hold.
class PipeliningAttack {
 public:
  PipeliningAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source, std::string request);
  ~PipeliningAttack();
  PipeliningAttack(const PipeliningAttack&) = delete;
  PipeliningAttack& operator=(const PipeliningAttack&) = delete;

  // Once every connection has been opened and has sent its first requests.
  bool wait_until_under_way(std::chrono::milliseconds timeout);
  // Closes every connection.
  void stop();
  // Connections the server closed and the attack opened again.
  std::uint64_t reopened() const { return reopened_.load(); }

 private:
  void run();

  std::uint16_t port_;
  std::vector<std::string> sources_;
  std::size_t per_source_;
  std::string batch_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> under_way_{false};
  std::atomic<std::uint64_t> reopened_{0};
  std::thread thread_;
};

}  // namespace quillon::testing
