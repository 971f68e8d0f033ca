/*
 * Handles the file-write command in a fixed order: read both arguments, settle the real target
 * path, decode the data, then write. Every check comes before the file is opened, because opening
 * it already discards the old content.
 */
#include "platform/plugins/fs.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/acl.hpp"
#include "platform/plugins/arguments.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

std::string text_argument(const nlohmann::json& arguments, std::string_view key) {
  const auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
  if (found == arguments.end()) throw Error(fmt::format("missing required key {}", key));
  if (!found->is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return found->get<std::string>();
}

std::vector<unsigned char> decode_base64(std::string_view text) {
  // Four Base64 characters carry three bytes; the extra 3 leaves room for an incomplete last
  // group. For 8 characters the buffer has 9 bytes, of which 6 are used and resize trims the rest.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at an invalid character and still return 0, so the
  // comparison with the end of the text is what refuses trailing rubbish. With no ignore set, line
  // breaks are refused too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw Error("invalid value for key data: expected Base64 text");
  }
  bytes.resize(length);
  return bytes;
}

void write_private_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
  // O_NOFOLLOW: a link put in the file's place after the check is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(fmt::format("Unable to write {}: {}", path.string(), std::strerror(errno)));
  std::size_t written = 0;
  int failure = 0;
  // write may take only part of the data: if 4096 of 10000 bytes go out, the next round starts at
  // offset 4096 with 5904 left. An interrupted call is retried.
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(step);
  }
  // Some file systems report a write error only on close, so its result counts unless an earlier
  // failure is already recorded.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    std::error_code ignored;
    // This also removes a file that existed before the call, since its old content was truncated
    // on opening. The removal's own error is ignored so that the message keeps the write's cause.
    fs::remove(path, ignored);
    throw Error(fmt::format("Unable to write {}: {}", path.string(), std::strerror(failure)));
  }
}

}  // namespace

void register_fs_plugin(PluginRegistry& registry) {
  registry.register_handler("plugin:fs|write_file", [](PluginCall call, Responder respond) {
    const std::string path = text_argument(call.arguments, "path");
    const std::string data = text_argument(call.arguments, "data");
    const auto in_app_folder = call.path_in_scope(path);
    // Both tests must pass: the command's scope first, then the narrower assets folder. The second
    // starts from the path as given, and its result is the path written.
    const auto in_assets = in_app_folder ? path_inside(call.acl->app_dir() / "main" / "assets", path) : std::nullopt;
    if (!in_assets) throw Error(fmt::format("Not allowed to write path {}", path));
    const auto bytes = decode_base64(data);
    std::error_code error;
    // A target that does not exist yet yields false here without throwing, so new files go on to
    // be written.
    if (fs::is_directory(*in_assets, error)) throw Error(fmt::format("Not allowed to write path {}", path));
    write_private_file(*in_assets, bytes);
    respond(plugin_arguments::resolved(nullptr));
  });
}

}  // namespace quillon::platform
