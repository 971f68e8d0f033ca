#pragma once

// The request and the reply as handlers see them, and the small text helpers they use
// (percent-decoding, UTF-8 checks, typed replies).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::platform::http {

// A reply. Header names are sent as given; Content-Length is computed by the core.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in place of `body` when set (and not HEAD): bytes [offset, offset + length) of a regular file, read
  // in small pieces as the peer takes them.
  struct FileRange {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<FileRange> file;
  // Ends the connection after this reply.
  bool close = false;

  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// `status` with `json_text` as an "application/json" body.
Response json_reply(unsigned status, std::string json_text);
// `status` with `text` as a "text/plain; charset=utf-8" body.
Response text_reply(unsigned status, std::string text);

// `text` with its %XX escapes decoded ('+' as a space when `plus_is_space`); nothing when an
// escape is malformed.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing cut short).
bool valid_utf8(std::string_view text);

// A request once its header block is read. Views into it live as long as the Call.
struct Request {
  std::string_view method;  // as sent, e.g. "GET"
  std::string_view target;  // as sent, e.g. "/ipc/get_settings?x=1"
  std::string_view path;    // target up to '?', not decoded
  std::string_view query;   // after '?', not decoded ("" when none)
  std::string peer_address; // dotted IPv4 (an IPv4-mapped IPv6 peer is given as IPv4) or IPv6 text
  std::uint16_t peer_port = 0;
  std::uint16_t local_port = 0;
  std::vector<std::pair<std::string_view, std::string_view>> headers;  // in order, as sent
  // Set when the request announces a body: its Content-Length, or nothing for chunked.
  bool has_body = false;
  std::optional<std::uint64_t> content_length;
  std::vector<std::pair<std::string, std::string>> path_parameters;  // filled by Routes

  // How many header lines carry `name` (case-insensitive).
  std::size_t header_count(std::string_view name) const;
  // The value of `name` when exactly one header line carries it.
  std::optional<std::string_view> header(std::string_view name) const;
  // The percent-decoded value ('+' is a space) of `name` when the query carries it exactly once.
  std::optional<std::string> query_parameter(std::string_view name) const;
  // A `{name}` segment of the route's pattern ("" when there is none).
  std::string path_parameter(std::string_view name) const;
};

namespace detail {

bool iequals(std::string_view a, std::string_view b);
// Appends "HTTP/1.1 <status> <reason>" and `headers`, each line ended by CRLF; a header that
// would split the reply is dropped. The caller adds its framing headers and the blank line.
void append_head(std::string& out, unsigned status, const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace detail

}  // namespace quillon::platform::http
