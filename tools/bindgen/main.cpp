// quillon-bindgen <file>          writes the interface's bindings module to <file>
// quillon-bindgen --check <file>  fails when <file> differs from what would be written
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "bindings_module.hpp"

// Builds the whole text in memory before touching the file, then either compares or overwrites;
// exits 0 on success, 1 on a mismatch or failed write, 2 on bad usage.
int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: quillon-bindgen [--check] <bindings.ts>\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::string text = quillon::bindgen::bindings_module_text();
  if (check) {
    // Binary mode makes the comparison byte for byte, so a differing line ending counts as a
    // difference.
    std::ifstream file(path, std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.is_open() || committed != text) {
      std::cerr << path << " differs from the declarations; run the generator (cmake --build <dir> --target bindings)\n";
      return 1;
    }
    return 0;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes buffered output, so a late write error shows in the stream state tested next;
  // a failed open is caught there too.
  file.close();
  if (!file) {
    std::cerr << "could not write " << path << "\n";
    return 1;
  }
  return 0;
}
