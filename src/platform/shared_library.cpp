#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace quillon::platform {

SharedLibrary::SharedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* reason = ::dlerror();
    error_ = fmt::format("cannot load {}: {}", soname, reason ? reason : "unknown reason");
  }
}

void* SharedLibrary::find(const char* name) {
  if (!handle_) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  if (!symbol && error_.empty()) error_ = fmt::format("the loaded library has no {}", name);
  return symbol;
}

}  // namespace quillon::platform
