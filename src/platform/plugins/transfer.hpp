#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.hpp"

namespace quillon::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TransferRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
};

struct TransferLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds total_timeout = std::chrono::seconds(60);
  // Below this many bytes a second for `low_speed_time`, the transfer is abandoned (0: never).
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time = std::chrono::seconds(30);
  std::size_t max_body_bytes = std::size_t{16} << 20;
  // Redirects followed before the answer is taken as it is; each target passes the URL check.
  int max_redirects = 5;
  // CA bundle in place of the system's (tests); empty: the system's.
  std::string ca_file;
};

struct TransferResponse {
  long status = 0;
  std::string status_text;
  // The address that answered, after redirects.
  std::string url;
  HeaderList headers;
  std::string body;
};

class TransferError : public Error {
 public:
  enum class Kind { NotAllowed, Cancelled, TooLarge, Failed };
  TransferError(Kind kind, const std::string& message,
                std::source_location where = std::source_location::current())
      : Error(message, where), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Whether a transfer may reach an address: the first one and every redirect target.
using UrlCheck = std::function<bool(const std::string& url)>;

// The refusal of an address outside the caller's scope.
std::string url_not_allowed(std::string_view url);

// True for an https address, and for a plain http one on the loopback interface (tests, the
// interface's development server): the update client refuses anything else.
bool secure_or_loopback(std::string_view url);

// One HTTP exchange with libcurl (TCP_NODELAY, time-outs, body cap). Redirects are followed here,
// not by curl, so that each target is checked by `allowed` before it is dialled; credentials are
// not carried to another origin. `cancelled`, when given, aborts the transfer as soon as it is
// set. Throws TransferError; an HTTP error status is an answer, not an error.
TransferResponse perform_transfer(TransferRequest request, const TransferLimits& limits,
                                  const UrlCheck& allowed,
                                  const std::atomic<bool>* cancelled = nullptr);

}  // namespace quillon::platform
