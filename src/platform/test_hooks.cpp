/*
 * True for exactly "1"; an unset variable, an empty one or "true" gives false.
 */
#include "platform/test_hooks.hpp"

#include <cstdlib>
#include <string_view>

namespace quillon::platform {

bool test_hooks_from_environment() {
  const char* value = std::getenv("QUILLON_TEST_HOOKS");
  return value && std::string_view(value) == "1";
}

}  // namespace quillon::platform
