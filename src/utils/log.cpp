#include "utils/log.hpp"

#include <cstdio>

namespace quillon::logging {

void open_targets(const std::string&, std::string_view) {}

void write(Level, std::string_view target, std::string_view message) {
  std::fprintf(stderr, "[%.*s] %.*s\n", int(target.size()), target.data(), int(message.size()), message.data());
}

}  // namespace quillon::logging
