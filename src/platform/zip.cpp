/*
 * Loads libzip through one shared helper whose result both entry points read: api() turns a
 * failure into an exception, load_failure() returns its text.
 */
#include "platform/zip.hpp"

#include "platform/shared_library.hpp"

namespace quillon::platform::zip {
namespace {

const LoadedFunctions<detail::Api>& loaded() {
  return load_once<detail::Api>("libzip.so.4", [](SharedLibrary& library, detail::Api& api) {
// For open this becomes library.resolve("zip_open", api.open).
#define QUILLON_ZIP_RESOLVE(name) library.resolve("zip_" #name, api.name);
    QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_RESOLVE)
#undef QUILLON_ZIP_RESOLVE
  });
}

}  // namespace

namespace detail {

const Api& api() {
  const auto& library = loaded();
  if (!library.failure.empty()) throw Unavailable(library.failure);
  return library.functions;
}

}  // namespace detail

const std::string& load_failure() { return loaded().failure; }

}  // namespace quillon::platform::zip
