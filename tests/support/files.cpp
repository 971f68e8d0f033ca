/*
 * Reads and writes whole files in binary mode, so no byte is translated; a write makes the parent
 * folders first, because opening a stream creates none.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>

namespace quillon::testing {

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_text_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quillon::testing
