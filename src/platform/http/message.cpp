// Request and reply helpers: header and query look-ups, percent-decoding, typed replies, and
// the status line and header block every reply and stream starts with.

#include "platform/http/message.hpp"

#include <algorithm>
#include <iterator>

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include "utils/json/utf8.hpp"

namespace quillon::platform::http {

namespace {

// Gives -1 for a character that is no hex digit, which percent_decode() takes as a malformed
// escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view reason_phrase(unsigned status) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  // Beast answers "<unknown-status>" for a code it doesn't know, so 299 goes out as "HTTP/1.1 299
  // Status".
  return reason.empty() || reason == "<unknown-status>" ? std::string_view("Status") : std::string_view(reason);
}

Response typed_reply(unsigned status, std::string_view content_type, std::string body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", content_type);
  response.body = std::move(body);
  return response;
}

}  // namespace

namespace detail {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for a negative value, which a byte above
           // 0x7F gives where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void append_head(std::string& out, unsigned status, const std::vector<std::pair<std::string, std::string>>& headers) {
  fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
  for (const auto& [name, value] : headers) {
    // A colon is refused only in the name, where it would end the name early; values may hold one.
    // The header is skipped silently and the others still go out.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) continue;
    fmt::format_to(std::back_inserter(out), "{}: {}\r\n", name, value);
  }
}

}  // namespace detail

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" fails here, while "%41" passes and gives 4 * 16
      // + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      // Steps over the two digits, so that decoded text is not decoded again: "%2541" becomes
      // "%41", not "A".
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool valid_utf8(std::string_view text) { return json::is_valid_utf8(text); }

Response json_reply(unsigned status, std::string json_text) {
  return typed_reply(status, "application/json", std::move(json_text));
}

Response text_reply(unsigned status, std::string text) {
  return typed_reply(status, "text/plain; charset=utf-8", std::move(text));
}

// Tells an absent header (0) from a repeated one (2 or more), for which header() gives nothing
// alike.
std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [&](const auto& field) { return detail::iequals(field.first, name); }));
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (!detail::iequals(key, name)) continue;
    // A second line with the name makes the header ambiguous, even when both values are equal.
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

std::optional<std::string> Request::query_parameter(std::string_view name) const {
  std::optional<std::string> found;
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    // The key is decoded before it is compared, so "%61=1" is found as "a". Without '=' the whole
    // pair is the key, and "flag" has an empty value.
    const auto key = percent_decode(pair.substr(0, eq), true);
    // A malformed key only skips its own pair, whereas a malformed value under the wanted name
    // below fails the whole look-up.
    if (!key || *key != name) continue;
    if (found) return std::nullopt;
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!value) return std::nullopt;
    found = std::move(value);
  }
  return found;
}

// Values filled by Routes are pieces of the undecoded path, so a caller that needs the decoded
// text must run percent_decode() on them.
std::string Request::path_parameter(std::string_view name) const {
  for (const auto& [key, value] : path_parameters) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace quillon::platform::http
