/*
 * Performs HTTP requests through libcurl and follows redirects itself, so that each target passes
 * the caller's UrlCheck before it is contacted. perform_transfer loops over the hops; perform_once
 * makes one request with a fresh handle and reports the next address. During a hop the callbacks
 * write into an Exchange on the stack, which libcurl reaches by pointer. HTTP error statuses are
 * returned as ordinary responses, while failed transfers throw TransferError with a kind.
 */
#include "platform/plugins/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "platform/acl.hpp"
#include "platform/curl.hpp"

namespace quillon::platform {
namespace {

using Kind = TransferError::Kind;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl::easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl::slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append returns the head of the extended list, or null with the old list untouched.
// Ownership is therefore released only after the null check; a reset without the release would
// free nodes that the new list still uses.
void append(List& list, const std::string& line) {
  curl_slist* head = curl::slist_append(list.get(), line.c_str());
  if (!head) throw TransferError(TransferError::Kind::Failed, "Out of memory");
  (void)list.release();
  list.reset(head);
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// CR or LF would end the header line early and start another; a NUL would cut the C string given
// to libcurl.
bool is_header_value(std::string_view text) {
  return std::ranges::none_of(text, [](unsigned char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// "scheme://authority" of a normalized address.
std::string origin_of(std::string_view url) {
  const auto normalized = normalize_url(url);
  if (!normalized) return {};
  const auto authority = normalized->find("://");
  if (authority == std::string::npos) return *normalized;
  return normalized->substr(0, normalized->find('/', authority + 3));
}

// State shared by the callbacks of one hop. `too_large` is needed because libcurl reports a stop
// by on_body only as a general write error.
struct Exchange {
  const TransferLimits* limits = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  bool too_large = false;
  TransferResponse response;
};

size_t on_body(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const size_t bytes = size * count;
  // Tested before appending, so the stored body stays within the limit: with a limit of 10 and 8
  // bytes held, a chunk of 3 is refused. Returning fewer bytes than were offered makes libcurl
  // stop.
  if (exchange.response.body.size() + bytes > exchange.limits->max_body_bytes) {
    exchange.too_large = true;
    return 0;
  }
  exchange.response.body.append(data, bytes);
  return bytes;
}

// libcurl calls this for each header line, the status line and the closing blank line included.
// Returning any count other than `bytes` would fail the transfer.
size_t on_header(char* data, size_t size, size_t count, void* context) {
  auto& response = static_cast<Exchange*>(context)->response;
  const size_t bytes = size * count;
  const std::string_view line = trim(std::string_view(data, bytes));
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 100 Continue comes before the real one).
    response.headers.clear();
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code, and "Not Found" is the
    // text. "HTTP/2 200" has no second space, so its text is empty.
    const auto code_start = line.find(' ');
    const auto text_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
    response.status_text = text_start == std::string_view::npos ? "" : std::string(trim(line.substr(text_start)));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    // Splits at the first colon, so values may contain more. Repeated names stay separate entries
    // in order of arrival.
    response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return bytes;
}

// A nonzero result makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which perform_once turns
// into Cancelled. A null flag means the request cannot be cancelled.
int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<Exchange*>(context)->cancelled;
  return cancelled && cancelled->load() ? 1 : 0;
}

// Run once, before the first hop. Redirects only drop headers or change the method to GET, so the
// request stays valid afterwards.
void check_request(const TransferRequest& request) {
  if (!is_token(request.method)) throw TransferError(Kind::Failed, fmt::format("Invalid HTTP method \"{}\"", request.method));
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) {
      throw TransferError(Kind::Failed, fmt::format("Invalid HTTP header \"{}\"", name));
    }
  }
}

// One request without following redirects. Sets `next` to the redirect target, if any.
TransferResponse perform_once(const TransferRequest& request, const TransferLimits& limits,
                              const std::atomic<bool>* cancelled, std::string& next) {
  Easy easy(curl::easy_init());
  if (!easy) throw TransferError(Kind::Failed, "Could not start an HTTP request");
  CURL* handle = easy.get();
  Exchange exchange{&limits, cancelled, false, {}};
  char error_text[CURL_ERROR_SIZE] = {};

  List headers;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(headers, value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip for larger bodies.
  append(headers, "Expect:");

  curl::easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // libcurl must not follow by itself, or a target would be contacted before perform_transfer has
  // checked it.
  curl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which does not suit a program with several
  // threads.
  curl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl::easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // The time-outs apply to one hop and start anew with the next.
  curl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl::easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl::easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  // Refuses a body whose announced length is too large before reading it; on_body enforces the
  // limit when no length is announced.
  curl::easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  curl::easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl::easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl::easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl::easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl::easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl::easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl::easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl::easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  // Without this libcurl never calls on_progress, and cancelling would have no effect during a
  // transfer.
  curl::easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  if (!limits.ca_file.empty()) curl::easy_setopt(handle, CURLOPT_CAINFO, limits.ca_file.c_str());

  const std::string& method = request.method;
  if (request.body) {
    // The explicit size lets the body contain NUL bytes. CURLOPT_POSTFIELDS does not copy, so
    // request.body must stay unchanged until the transfer ends. It also selects POST, hence the
    // override for other methods.
    curl::easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl::easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    if (method != "POST") curl::easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    // A HEAD sent as a custom method would leave libcurl waiting for a body that does not come.
    curl::easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl::easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode result = curl::easy_perform(handle);
  // Cancellation and size come before the general error, which would otherwise hide the more
  // precise kind.
  if (result == CURLE_ABORTED_BY_CALLBACK) throw TransferError(Kind::Cancelled, "Request cancelled");
  if (exchange.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    throw TransferError(Kind::TooLarge, fmt::format("The response is larger than {} bytes", limits.max_body_bytes));
  }
  if (result != CURLE_OK) {
    throw TransferError(Kind::Failed, fmt::format("HTTP request failed: {}",
                                                  error_text[0] ? error_text : curl::easy_strerror(result)));
  }
  long status = 0;
  curl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  exchange.response.status = status;
  exchange.response.url = request.url;
  char* redirect = nullptr;
  next.clear();
  // A 3xx without a Location, such as 304, leaves `redirect` null and counts as the final
  // response. The string belongs to the handle, so it is copied into `next` before the handle is
  // freed.
  if (status >= 300 && status < 400 && curl::easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
      redirect) {
    next = redirect;
  }
  return std::move(exchange.response);
}

}  // namespace

std::string url_not_allowed(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

// Accepts https to any host, but plain http only to this machine.
bool secure_or_loopback(std::string_view url) {
  const auto normalized = normalize_url(url);
  if (!normalized) return false;
  if (normalized->starts_with("https://")) return true;
  if (!normalized->starts_with("http://")) return false;
  std::string origin = origin_of(*normalized).substr(std::string_view("http://").size());
  // With user information the split at ":" below would find the wrong host: "localhost:x@other"
  // would read as "localhost".
  if (origin.find('@') != std::string::npos) return false;
  // "[::1]:8080" gives "[::1]", keeping the brackets because the address itself contains colons;
  // "localhost:3000" gives "localhost".
  std::string host = origin.starts_with('[') ? origin.substr(0, origin.find(']') + 1) : origin.substr(0, origin.find(':'));
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 as four decimal parts.
  unsigned parts[4] = {};
  char tail = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) == 4 &&
         parts[0] == 127 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256 &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

// `request` is taken by value because each redirect rewrites its address and possibly its method,
// body and headers.
TransferResponse perform_transfer(TransferRequest request, const TransferLimits& limits, const UrlCheck& allowed,
                                  const std::atomic<bool>* cancelled) {
  check_request(request);
  if (!allowed(request.url)) throw TransferError(Kind::NotAllowed, url_not_allowed(request.url));
  if (const std::string& failure = curl::load_failure(); !failure.empty()) {
    throw TransferError(Kind::Failed, fmt::format("HTTP request failed: {}", failure));
  }
  for (int redirects = 0;; ++redirects) {
    if (cancelled && cancelled->load()) throw TransferError(Kind::Cancelled, "Request cancelled");
    std::string next;
    TransferResponse response = perform_once(request, limits, cancelled, next);
    // With max_redirects at 0 the redirect response itself is returned, not an error.
    if (next.empty() || limits.max_redirects <= 0) return response;
    // With a limit of 5, five redirects are followed and a sixth throws, so at most six requests
    // are made.
    if (redirects >= limits.max_redirects) throw TransferError(Kind::Failed, "Too many redirects");
    if (!allowed(next)) throw TransferError(Kind::NotAllowed, url_not_allowed(next));

    // As browsers do: a POST answered with 301/302, and anything but HEAD answered with 303,
    // continues as a GET without its body.
    const long status = response.status;
    // Other redirects, such as 307 and 308, repeat the same method and body.
    if ((status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      // These headers described the body that was just dropped.
      std::erase_if(request.headers, [](const auto& header) {
        return equals_ignoring_case(header.first, "Content-Type") || equals_ignoring_case(header.first, "Content-Length");
      });
    }
    // A change of scheme, host or port drops the credentials, so they are not sent to another
    // server. They stay dropped even if a later hop leads back. This must run while request.url
    // still holds the previous address.
    if (origin_of(next) != origin_of(request.url)) {
      std::erase_if(request.headers, [](const auto& header) {
        return equals_ignoring_case(header.first, "Authorization") || equals_ignoring_case(header.first, "Cookie") ||
               equals_ignoring_case(header.first, "Proxy-Authorization");
      });
    }
    request.url = std::move(next);
  }
}

}  // namespace quillon::platform
