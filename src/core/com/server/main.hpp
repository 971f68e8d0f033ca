#pragma once

#include <cstdint>
#include <memory>

namespace quillon {

class AppHandle;

inline constexpr std::uint16_t kLanPort = 8866;

// kLanPort, or QUILLON_LAN_PORT when set (tests; 0 = any free port). Throws quillon::Error for a
// value that is no port number.
std::uint16_t lan_port_from_environment();

// The HTTP server the secretary station calls, on every IPv4 interface.
class LanServer {
 public:
  explicit LanServer(AppHandle& app);
  ~LanServer();
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  // Binds 0.0.0.0:`port` and serves. Throws quillon::Error naming the bind error.
  void start(std::uint16_t port);
  std::uint16_t port() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts the LAN server for the life of the returned handle. A port that cannot be bound is
// logged at error level and nothing is served (nothing is returned); the rest of the program
// goes on without it.
std::shared_ptr<LanServer> start_lan_server(AppHandle& app);

}  // namespace quillon
