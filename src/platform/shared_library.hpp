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

}  // namespace quillon::platform
