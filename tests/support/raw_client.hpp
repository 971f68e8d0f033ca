#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/timing.hpp"

namespace quillon::testing {

// A bare TCP client to 127.0.0.1, for requests no HTTP library would send: floods, slow
// senders, malformed framing. `from` is the loopback source address (127.0.0.x) the server sees.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const char* from = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int native_handle() const { return fd_; }
  // False once the peer no longer takes bytes (closed or reset).
  bool send(std::string_view bytes);
  // Sends what the socket takes now without waiting; nothing when the connection has ended.
  std::optional<std::size_t> send_now(std::string_view bytes);
  // The next whole reply (head and a body framed by Content-Length) received within `timeout`,
  // taken out of what was received; nothing when none came whole.
  std::optional<std::string> next_reply(std::chrono::milliseconds timeout);
  // Bytes received until `until` is seen, the peer closes, or `timeout` passes.
  std::string receive(std::chrono::milliseconds timeout, std::string_view until = {});
  // The status code of the first reply received within `timeout`, or nothing.
  std::optional<int> status(std::chrono::milliseconds timeout = scaled(std::chrono::seconds(5)));
  // True when the peer closed the connection (an orderly end or a reset) within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
  std::string received_;
};

// A loopback port held by a listening socket, as another program would hold it.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // False when no port could be bound and listened on.
  bool held() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quillon::testing
