#pragma once

#include <string>
#include <type_traits>

#include <curl/curl.h>

// libcurl, opened at its first use (once, from any thread) rather than linked: its dependencies
// (TLS, Kerberos, LDAP, SSH …) are most of what a start would otherwise map. Same names as
// libcurl's without the "curl_" prefix. When the library cannot be loaded, `load_failure()` says
// why, the constructors return null, the calls on a handle return an error code and the
// clean-ups do nothing.
namespace quillon::platform::curl {

namespace detail {

struct Api {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&::curl_easy_escape) easy_escape = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
};

// The loaded and initialised library, or null when it cannot be used.
const Api* api();

// What an option or an information item takes, from the type libcurl encodes in its number.
enum class Takes { Long, Pointer, Function, Offset, Double, Socket };
Takes option_takes(CURLoption option);
Takes info_gives(CURLINFO info);

}  // namespace detail

// Why libcurl cannot be used, or empty when it can (loads it if not yet loaded).
const std::string& load_failure();

inline CURL* easy_init() {
  const auto* api = detail::api();
  return api ? api->easy_init() : nullptr;
}
inline void easy_cleanup(CURL* easy) {
  if (easy) detail::api()->easy_cleanup(easy);
}
inline CURLcode easy_perform(CURL* easy) {
  const auto* api = detail::api();
  return api ? api->easy_perform(easy) : CURLE_FAILED_INIT;
}
inline const char* easy_strerror(CURLcode code) {
  const auto* api = detail::api();
  return api ? api->easy_strerror(code) : load_failure().c_str();
}

// Forwards `value` as the type the option reads: a whole number as long or curl_off_t, a pointer
// or a callback as it is. A value of the wrong kind is refused rather than misread.
template <class T>
CURLcode easy_setopt(CURL* easy, CURLoption option, T value) {
  const auto* api = detail::api();
  if (!api) return CURLE_FAILED_INIT;
  const detail::Takes takes = detail::option_takes(option);
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    if (takes == detail::Takes::Long) return api->easy_setopt(easy, option, static_cast<long>(value));
    if (takes == detail::Takes::Offset) return api->easy_setopt(easy, option, static_cast<curl_off_t>(value));
  } else if constexpr (std::is_null_pointer_v<T>) {
    if (takes == detail::Takes::Pointer) return api->easy_setopt(easy, option, static_cast<void*>(nullptr));
    if (takes == detail::Takes::Function) return api->easy_setopt(easy, option, static_cast<void (*)()>(nullptr));
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    if (takes == detail::Takes::Function) return api->easy_setopt(easy, option, value);
  } else if constexpr (std::is_pointer_v<T>) {
    if (takes == detail::Takes::Pointer) return api->easy_setopt(easy, option, value);
  } else {
    static_assert(std::is_pointer_v<T>, "a curl option takes a number, a pointer or a callback");
  }
  return CURLE_BAD_FUNCTION_ARGUMENT;
}

// `out` must be what the item gives: long, curl_off_t, double or a socket, or a pointer (texts,
// lists and CURLINFO_PRIVATE).
template <class T>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, T* out) {
  const auto* api = detail::api();
  if (!api) return CURLE_FAILED_INIT;
  const detail::Takes gives = detail::info_gives(info);
  const bool fits = (gives == detail::Takes::Long && std::is_same_v<T, long>) ||
                    (gives == detail::Takes::Offset && std::is_same_v<T, curl_off_t>) ||
                    (gives == detail::Takes::Double && std::is_same_v<T, double>) ||
                    (gives == detail::Takes::Socket && std::is_same_v<T, curl_socket_t>) ||
                    (gives == detail::Takes::Pointer && std::is_pointer_v<T>);
  return fits ? api->easy_getinfo(easy, info, out) : CURLE_BAD_FUNCTION_ARGUMENT;
}

inline char* easy_escape(CURL* easy, const char* text, int length) {
  const auto* api = detail::api();
  return api ? api->easy_escape(easy, text, length) : nullptr;
}
inline void free(void* pointer) {
  if (pointer) detail::api()->free(pointer);
}
inline curl_slist* slist_append(curl_slist* list, const char* line) {
  const auto* api = detail::api();
  return api ? api->slist_append(list, line) : nullptr;
}
inline void slist_free_all(curl_slist* list) {
  if (list) detail::api()->slist_free_all(list);
}

inline CURLM* multi_init() {
  const auto* api = detail::api();
  return api ? api->multi_init() : nullptr;
}
inline void multi_cleanup(CURLM* multi) {
  if (multi) detail::api()->multi_cleanup(multi);
}
inline CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  const auto* api = detail::api();
  return api ? api->multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  const auto* api = detail::api();
  return api ? api->multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}
inline CURLMcode multi_perform(CURLM* multi, int* running) {
  const auto* api = detail::api();
  return api ? api->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}
inline CURLMsg* multi_info_read(CURLM* multi, int* queued) {
  const auto* api = detail::api();
  return api ? api->multi_info_read(multi, queued) : nullptr;
}
inline CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready) {
  const auto* api = detail::api();
  return api ? api->multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

}  // namespace quillon::platform::curl
