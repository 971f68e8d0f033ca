#pragma once

#include <filesystem>
#include <string>

namespace quillon::testing {

// The file's whole content, byte for byte ("" when it is missing).
std::string read_text_file(const std::filesystem::path& path);

}  // namespace quillon::testing
