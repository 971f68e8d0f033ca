#pragma once

#include <string>

// A system library opened when first needed instead of at the program's start, so that a start
// maps only what it uses. Opened for the rest of the process: it is never closed.
namespace quillon::platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname);

  // Fills `function` with the library's symbol `name`; a missing one makes the library unusable.
  template <class Function>
  void resolve(const char* name, Function& function) {
    function = reinterpret_cast<Function>(find(name));
  }

  bool usable() const { return error_.empty(); }
  // Why the library or one of its symbols could not be had.
  const std::string& error() const { return error_; }

 private:
  void* find(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// Functions of a library opened when first needed, and why they cannot be used (empty when they can).
template <class Functions>
struct LoadedFunctions {
  Functions functions;
  std::string failure;
};

// Opens `soname` and lets `resolve(library, functions)` fill the functions, once for the process:
// the first caller loads, the others wait for it. `Resolve` is a lambda, so each call site has its
// own.
template <class Functions, class Resolve>
const LoadedFunctions<Functions>& load_once(const char* soname, Resolve resolve) {
  static const LoadedFunctions<Functions> loaded = [&] {
    LoadedFunctions<Functions> result;
    SharedLibrary library(soname);
    resolve(library, result.functions);
    result.failure = library.error();
    return result;
  }();
  return loaded;
}

}  // namespace quillon::platform
