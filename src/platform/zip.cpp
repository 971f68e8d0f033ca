#include "platform/zip.hpp"

#include "platform/shared_library.hpp"

namespace quillon::platform::zip {
namespace {

struct Loaded {
  detail::Api api;
  std::string failure;
};

Loaded load() {
  Loaded loaded;
  SharedLibrary library("libzip.so.4");
#define QUILLON_ZIP_RESOLVE(name) library.resolve("zip_" #name, loaded.api.name);
  QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_RESOLVE)
#undef QUILLON_ZIP_RESOLVE
  if (!library.usable()) loaded.failure = library.error();
  return loaded;
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

namespace detail {

const Api& api() {
  const Loaded& library = loaded();
  if (!library.failure.empty()) throw Unavailable(library.failure);
  return library.api;
}

}  // namespace detail

const std::string& load_failure() { return loaded().failure; }

}  // namespace quillon::platform::zip
