#pragma once

#include <stdexcept>
#include <string>

#include <zip.h>

// libzip, opened at its first use (once, from any thread) rather than linked: it brings libcrypto,
// whose relocations are most of a start's loading time, and only backups use it. Same names as
// libzip's without the "zip_" prefix.
namespace quillon::platform::zip {

// libzip could not be loaded: the text says why.
class Unavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#define QUILLON_ZIP_FUNCTIONS(X)                                                                              \
  X(open) X(open_from_source) X(close) X(discard) X(strerror) X(get_num_entries) X(stat_init) X(stat_index)    \
  X(fopen_index) X(fread) X(fclose) X(file_strerror) X(dir_add) X(file_add) X(set_file_compression)           \
  X(file_set_dostime) X(file_set_external_attributes) X(file_get_external_attributes) X(source_function)      \
  X(source_function_create) X(source_free) X(error_init) X(error_init_with_code) X(error_fini) X(error_set)   \
  X(error_strerror) X(error_to_data)

namespace detail {

struct Api {
#define QUILLON_ZIP_MEMBER(name) decltype(&::zip_##name) name = nullptr;
  QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_MEMBER)
#undef QUILLON_ZIP_MEMBER
};

// The loaded library; throws Unavailable when it cannot be had.
const Api& api();

}  // namespace detail

// Why libzip cannot be used, or empty when it can (loads it if not yet loaded).
const std::string& load_failure();

#define QUILLON_ZIP_CALL(name)                      \
  template <class... Arguments>                     \
  auto name(Arguments... arguments) {               \
    return detail::api().name(arguments...);        \
  }
QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_CALL)
#undef QUILLON_ZIP_CALL

// libzip's ZIP_SOURCE_GET_ARGS: the arguments of a source command, or null with `error` set.
template <class T>
T* source_arguments(void* data, zip_uint64_t length, zip_error_t* error) {
  if (length < sizeof(T)) {
    error_set(error, ZIP_ER_INVAL, 0);
    return nullptr;
  }
  return static_cast<T*>(data);
}

}  // namespace quillon::platform::zip
