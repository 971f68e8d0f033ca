/*
 * Maps a file name or path to a MIME type by its extension alone; the file is never opened. The
 * lookup is a binary search over a fixed table, so a new entry must go in at its sorted place, in
 * lower case, and the array's count must grow with it.
 */
#include "utils/helpers/mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quillon {
namespace {

// Kept sorted by extension for the binary search below.
constexpr std::array<std::pair<std::string_view, std::string_view>, 41> kTypes{{
    {"avif", "image/avif"},        {"bmp", "image/bmp"},
    {"css", "text/css"},           {"csv", "text/csv"},
    {"doc", "application/msword"}, {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"gif", "image/gif"},          {"gz", "application/gzip"},
    {"htm", "text/html"},          {"html", "text/html"},
    {"ico", "image/x-icon"},       {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"},         {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},         {"js", "text/javascript"},
    {"json", "application/json"},  {"map", "application/json"},
    {"mjs", "text/javascript"},    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},          {"ogg", "audio/ogg"},
    {"otf", "font/otf"},           {"pdf", "application/pdf"},
    {"png", "image/png"},          {"pnz", "image/png"},
    {"sql", "application/sql"},
    {"svg", "image/svg+xml"},      {"tif", "image/tiff"},
    {"tiff", "image/tiff"},        {"ttf", "font/ttf"},
    {"txt", "text/plain"},         {"wasm", "application/wasm"},
    {"wav", "audio/wav"},          {"webm", "video/webm"},
    {"webp", "image/webp"},        {"woff", "font/woff"},
    {"woff2", "font/woff2"},       {"xls", "application/vnd.ms-excel"},
    {"xml", "application/xml"},    {"zip", "application/zip"},
}};

}  // namespace

// The result points at text in the constant table, so it stays valid after `name` is gone. A name
// that is only an extension counts, so ".png" gives image/png, while "archive." has an empty
// extension and gives nothing.
std::optional<std::string_view> mime_type_for_name(std::string_view name) {
  // Both separators are recognised on each platform. "dir.png/readme" is judged as "readme", which
  // has no dot.
  const auto last_separator = name.find_last_of("/\\");
  if (last_separator != std::string_view::npos) name.remove_prefix(last_separator + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The search yields the first entry not below the extension, which need not be equal: "jpx"
  // lands on "js", hence the comparison that follows.
  const auto found = std::ranges::lower_bound(kTypes, extension, {}, &std::pair<std::string_view, std::string_view>::first);
  if (found == kTypes.end() || found->first != extension) return std::nullopt;
  return found->second;
}

}  // namespace quillon
