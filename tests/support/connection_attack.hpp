#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Peers that hold many connections in a hostile way, each on a thread of their own until stopped.
namespace quillon::testing {

// `per_source` connections from each loopback source address. Each sends `opening` once, then
// `filler` again and again: one filler every `pace`, or as fast as the server takes it when `pace`
// is zero. A connection the server closes is opened again (after a pause), so that the attack holds
// whatever the server lets it hold.
class ConnectionAttack {
 public:
  struct Pattern {
    std::string opening;
    std::string filler;
    std::chrono::milliseconds pace{0};
  };

  ConnectionAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source, Pattern pattern);
  ~ConnectionAttack();
  ConnectionAttack(const ConnectionAttack&) = delete;
  ConnectionAttack& operator=(const ConnectionAttack&) = delete;

  // Once every connection has been opened and has sent its first bytes.
  bool wait_until_under_way(std::chrono::milliseconds timeout);
  // Once every connection has sent the whole of its opening at least once.
  bool wait_until_opened(std::chrono::milliseconds timeout);
  // Closes every connection.
  void stop();
  // Connections the server closed, and those the attack opened again.
  std::uint64_t closed() const { return closed_.load(); }
  std::uint64_t reopened() const { return reopened_.load(); }

 private:
  void run();

  std::uint16_t port_;
  std::vector<std::string> sources_;
  std::size_t per_source_;
  Pattern pattern_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> under_way_{false};
  std::atomic<std::size_t> opened_{0};
  std::atomic<std::uint64_t> closed_{0};
  std::atomic<std::uint64_t> reopened_{0};
  std::thread thread_;
};

// Each connection pipelines `request` over and over and never reads a reply.
class PipeliningAttack : public ConnectionAttack {
 public:
  PipeliningAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source, std::string request);
};

// Each connection sends `head` (a request line and header lines), then holds its header block open
// with a byte of one more header line every `pace`.
class SlowHeaderAttack : public ConnectionAttack {
 public:
  SlowHeaderAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source, std::string head,
                   std::chrono::milliseconds pace = std::chrono::milliseconds(100));
};

}  // namespace quillon::testing
