#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/paths.hpp"

// Requests to the secretary station: always to a parsed IPv4 address on port 8899, never through
// a proxy, each with a total time-out and a cap on the reply it reads.
namespace quillon::com {

inline constexpr std::uint16_t kStationPort = 8899;
// Discovery and the link loop: the whole request, connecting included.
inline constexpr std::chrono::milliseconds kLinkRequestTimeout = std::chrono::seconds(5);
// Pushes, chat, ring: a silent station never holds a command or an open-visit reply longer.
inline constexpr std::chrono::milliseconds kCommandRequestTimeout = std::chrono::seconds(3);
// The largest reply read from the station (a state with its pending bookings).
inline constexpr std::size_t kMaxStationReplyBytes = std::size_t{8} << 20;

// "http://a.b.c.d:8899" + path.
std::string station_url(const platform::Ipv4Address& host, std::string_view path);

struct StationRequest {
  std::string_view method = "GET";
  std::string_view path;
  // Sent with Content-Type "application/json". Nothing: a request without body or content type.
  std::optional<std::string> json_body;
  std::chrono::milliseconds timeout = kCommandRequestTimeout;
};

// Any HTTP answer, whatever its status.
struct StationReply {
  long status = 0;
  std::string body;
};

// The reply, or the client's description of why none came.
using StationOutcome = std::variant<StationReply, std::string>;

StationOutcome call_station(const platform::Ipv4Address& host, const StationRequest& request);

namespace detail {

// Sets the options every station request shares on a curl easy handle: address, method, body,
// no proxy, TCP_NODELAY, time-out, and the capped reply collected into `body`. `headers` must
// outlive the transfer.
struct CappedBody {
  std::string text;
  bool too_large = false;
};
void configure_station_request(void* easy, const std::string& url, const StationRequest& request,
                               void* headers, CappedBody& body);

}  // namespace detail

}  // namespace quillon::com
