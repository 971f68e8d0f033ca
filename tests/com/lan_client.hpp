#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/compress.hpp"

namespace quillon::testing {

// One request to the LAN server from a chosen loopback source address (its TCP peer address as
// the server sees it), with curl, so that the bytes sent are exactly the ones given.
struct LanRequest {
  std::string method = "GET";
  std::string target;  // "/patient?q=&page=1"
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::string from = "127.0.0.2";
  // Sent as the body in place of `body`, read from the file as it goes out.
  std::optional<std::filesystem::path> body_file;
};

struct LanReply {
  long status = 0;  // 0: no HTTP answer
  // Names in lower case; a header sent more than once has its values joined by ", ".
  std::map<std::string, std::string> headers;
  std::string body;
  std::string failure;  // curl's text when no answer came

  // A header's value, "" when the reply has none.
  std::string header(const std::string& lower_case_name) const {
    const auto found = headers.find(lower_case_name);
    return found == headers.end() ? std::string() : found->second;
  }
};

LanReply lan_request(std::uint16_t port, const LanRequest& request);

// A multipart/form-data body with the boundary "XyZ-boundary".
struct FormPart {
  std::string name;
  std::string value;
  std::optional<std::string> filename;
  std::string content_type;
};
inline constexpr const char* kFormBoundary = "XyZ-boundary";
std::string form_body(const std::vector<FormPart>& parts);

// `prefix`, `count` times the byte `fill`, then `suffix`, compressed as it is produced: a body
// that inflates far beyond its size without ever being whole in memory here.
std::string gzip_bomb(const std::string& prefix, char fill, std::size_t count, const std::string& suffix);
std::string zstd_bomb(const std::string& prefix, char fill, std::size_t count, const std::string& suffix);

}  // namespace quillon::testing
