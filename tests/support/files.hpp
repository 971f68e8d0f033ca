#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::testing {

// The file's whole content, byte for byte ("" when it is missing).
std::string read_text_file(const std::filesystem::path& path);

// Writes `bytes` as the whole file, creating the folders above it.
void write_text_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillon::testing
