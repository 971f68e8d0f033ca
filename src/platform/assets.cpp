#include "platform/assets.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "utils/embedded.hpp"
#include "utils/helpers/mime.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::assets";
constexpr std::string_view kEntryPage = "index.html";
// Where the interface's build puts its scripts and style sheet; no route of the interface lies there.
constexpr std::string_view kBuildFolder = "assets/";

const std::unordered_map<std::string_view, std::string_view>& asset_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> files;
    for (const auto& file : embedded_assets()) files.emplace(file.key, file.bytes);
    return files;
  }();
  return table;
}

std::optional<Asset> lookup(std::string_view relative_path) {
  std::string key = "/";
  key += relative_path;
  std::ranges::replace(key, '\\', '/');
  const auto& table = asset_table();
  const auto found = table.find(key);
  if (found == table.end()) return std::nullopt;
  const auto type = mime_type_for_name(found->first).value_or("application/octet-stream");
  return Asset{found->first, found->second, type};
}

}  // namespace

std::optional<Asset> resolve_asset(std::string_view request_path) {
  std::string_view path = request_path;
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = kEntryPage;

  if (auto asset = lookup(path)) return asset;
  // A piece of another build (a page kept open across an update) must fail as missing, not load the
  // entry page as a script.
  std::string folder(path.substr(0, kBuildFolder.size()));
  std::ranges::replace(folder, '\\', '/');
  if (folder == kBuildFolder) {
    logging::debug(kLogTarget, "asset {} not found", path);
    return std::nullopt;
  }
  const std::string with_html = std::string(path) + ".html";
  if (auto asset = lookup(with_html)) {
    logging::debug(kLogTarget, "asset {} not found, serving {}", path, with_html);
    return asset;
  }
  const std::string with_index = std::string(path) + "/index.html";
  if (auto asset = lookup(with_index)) {
    logging::debug(kLogTarget, "asset {} not found, serving {}", path, with_index);
    return asset;
  }
  logging::debug(kLogTarget, "asset {} not found, serving {}", path, kEntryPage);
  return lookup(kEntryPage);
}

}  // namespace quillon::platform
