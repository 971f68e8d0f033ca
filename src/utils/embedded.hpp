#pragma once

#include <span>
#include <string_view>

namespace quillon {

// A file compiled into the program.
struct EmbeddedFile {
  std::string_view key;
  std::string_view bytes;
  // Migrations only: the SHA-384 of the bytes in hexadecimal, computed when the program is built.
  std::string_view sha384 = {};
};

// The built interface (ui/dist), keyed by request path ("/index.html").
std::span<const EmbeddedFile> embedded_assets();

// The schema migrations, keyed by file name, in ascending version order.
std::span<const EmbeddedFile> embedded_migrations();

}  // namespace quillon
