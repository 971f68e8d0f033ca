/*
 * Opens a system library at run time and looks up its symbols, keeping the first failure as text,
 * which marks the library unusable.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace quillon::platform {
namespace {

// Tests of the started program make a library look absent: QUILLON_TEST_HOOKS=1 and the library's
// name among the blank-separated names of QUILLON_TEST_ABSENT_LIBRARIES.
bool left_out_by_tests(std::string_view soname) {
  const char* hooks = std::getenv("QUILLON_TEST_HOOKS");
  const char* absent = std::getenv("QUILLON_TEST_ABSENT_LIBRARIES");
  if (hooks == nullptr || std::string_view(hooks) != "1" || absent == nullptr) return false;
  std::string_view names(absent);
  while (!names.empty()) {
    const auto blank = names.find(' ');
    if (names.substr(0, blank) == soname) return true;
    // After the last name, npos + 1 would wrap to 0 and compare that name forever.
    names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
  }
  return false;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
  if (left_out_by_tests(soname)) {
    error_ = fmt::format("cannot load {}: left out by QUILLON_TEST_ABSENT_LIBRARIES", soname);
    return;
  }
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = ::dlerror();
    error_ = fmt::format("cannot load {}: {}", soname, reason ? reason : "unknown reason");
  }
}

void* SharedLibrary::find(const char* name) {
  // A null handle is RTLD_DEFAULT to dlsym, which would search the whole program instead.
  if (!handle_) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  // Later missing symbols also give null, but the first one stays the reason.
  if (!symbol && error_.empty()) error_ = fmt::format("the loaded library has no {}", name);
  return symbol;
}

}  // namespace quillon::platform
