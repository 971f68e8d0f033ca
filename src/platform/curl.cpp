/*
 * Loads libcurl at run time and tells the wrappers in the header which kind of argument each
 * option or information item uses. The first call to api() or load_failure() resolves the
 * functions and starts the library; later calls reuse that outcome, including a failure, which is
 * not retried.
 */
#include "platform/curl.hpp"

#include <fmt/format.h>

#include "platform/shared_library.hpp"
#include "utils/log.hpp"

namespace quillon::platform::curl {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::curl";

struct Loaded {
  detail::Api api;
  std::string failure;
};

// Loaded and initialised by the first caller; the others wait for it.
const Loaded& loaded() {
  static const Loaded once = [] {
    const auto& library = load_once<detail::Api>("libcurl.so.4", [](SharedLibrary& library, detail::Api& api) {
// The member name also forms the symbol name: easy_init resolves "curl_easy_init" into
// api.easy_init. A new member of Api needs a line here, or its pointer stays null.
#define QUILLON_CURL_RESOLVE(member) library.resolve("curl_" #member, api.member)
      QUILLON_CURL_RESOLVE(global_init);
      QUILLON_CURL_RESOLVE(easy_init);
      QUILLON_CURL_RESOLVE(easy_cleanup);
      QUILLON_CURL_RESOLVE(easy_perform);
      QUILLON_CURL_RESOLVE(easy_strerror);
      QUILLON_CURL_RESOLVE(easy_setopt);
      QUILLON_CURL_RESOLVE(easy_getinfo);
      QUILLON_CURL_RESOLVE(easy_escape);
      QUILLON_CURL_RESOLVE(free);
      QUILLON_CURL_RESOLVE(slist_append);
      QUILLON_CURL_RESOLVE(slist_free_all);
      QUILLON_CURL_RESOLVE(multi_init);
      QUILLON_CURL_RESOLVE(multi_cleanup);
      QUILLON_CURL_RESOLVE(multi_add_handle);
      QUILLON_CURL_RESOLVE(multi_remove_handle);
      QUILLON_CURL_RESOLVE(multi_perform);
      QUILLON_CURL_RESOLVE(multi_info_read);
      QUILLON_CURL_RESOLVE(multi_poll);
#undef QUILLON_CURL_RESOLVE
    });
    Loaded result{library.functions, library.failure};
    // global_init is called only after a successful load, since its pointer may be null otherwise.
    // It runs inside the static initialiser, so no caller can get the table before libcurl has
    // started.
    if (result.failure.empty()) {
      if (const CURLcode code = result.api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        result.failure = fmt::format("libcurl could not start (error {})", static_cast<int>(code));
      }
    }
    if (!result.failure.empty()) logging::error(kLogTarget, "HTTP requests are unavailable: {}", result.failure);
    return result;
  }();
  return once;
}

}  // namespace

namespace detail {

const Api* api() {
  const Loaded& library = loaded();
  return library.failure.empty() ? &library.api : nullptr;
}

Takes option_takes(CURLoption option) {
  // Option numbers are a type base in steps of 10000 plus an index: CURLOPT_URL is 10002, which
  // leaves 10000 and gives Pointer, while CURLOPT_TIMEOUT is 13, which leaves 0 and gives Long.
  const int type = option - option % 10000;
  if (type == CURLOPTTYPE_LONG) return Takes::Long;
  if (type == CURLOPTTYPE_FUNCTIONPOINT) return Takes::Function;
  if (type == CURLOPTTYPE_OFF_T) return Takes::Offset;
  return Takes::Pointer;  // strings, lists, callback data, blobs
}

Takes info_gives(CURLINFO info) {
  // Here the type sits in high bits instead: CURLINFO_RESPONSE_CODE is 0x200002, and the mask
  // leaves 0x200000, CURLINFO_LONG.
  switch (info & CURLINFO_TYPEMASK) {
    case CURLINFO_LONG: return Takes::Long;
    case CURLINFO_OFF_T: return Takes::Offset;
    case CURLINFO_DOUBLE: return Takes::Double;
    case CURLINFO_SOCKET: return Takes::Socket;
    default: return Takes::Pointer;  // texts, lists, CURLINFO_PRIVATE
  }
}

}  // namespace detail

const std::string& load_failure() { return loaded().failure; }

}  // namespace quillon::platform::curl
