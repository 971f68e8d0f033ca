/*
 * Sends one blocking HTTP request to the secretary station through libcurl and turns the result
 * into either a reply or a text saying why none came. call_station builds the URL and headers,
 * configure_station_request sets the options, and collect_capped gathers the body while the
 * transfer runs. The handle, header list, body and error buffer are locals of call_station, so
 * they outlive the transfer that points to them.
 */
#include "core/com/station_client.hpp"

#include <memory>

#include <fmt/format.h>

#include "platform/curl.hpp"

namespace quillon::com {
namespace {

namespace curl = platform::curl;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl::easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl::slist_free_all(list); }
};

// curl may call this many times for one reply. Any return value other than `bytes` makes curl stop
// with a write error.
std::size_t collect_capped(char* data, std::size_t size, std::size_t count, void* context) {
  auto& body = *static_cast<detail::CappedBody*>(context);
  const std::size_t bytes = size * count;
  // The cap is 8 << 20 = 8388608 bytes: a body of exactly that size passes, and a chunk that would
  // cross it is dropped whole.
  if (body.text.size() + bytes > kMaxStationReplyBytes) {
    body.too_large = true;
    return 0;  // aborts the transfer
  }
  body.text.append(data, bytes);
  return bytes;
}

}  // namespace

std::string station_url(const platform::Ipv4Address& host, std::string_view path) {
  return fmt::format("http://{}:{}{}", host.dotted(), kStationPort, path);
}

namespace detail {

void configure_station_request(void* easy, const std::string& url, const StationRequest& request, void* headers,
                               CappedBody& body) {
  CURL* handle = static_cast<CURL*>(easy);
  curl::easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  // The station is on the clinic network: an environment proxy must never carry its traffic.
  curl::easy_setopt(handle, CURLOPT_PROXY, "");
  curl::easy_setopt(handle, CURLOPT_NOPROXY, "*");
  // A redirect comes back as an ordinary reply, so the request stays at the parsed address.
  curl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which matters in a program with several threads.
  curl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl::easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl::easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxStationReplyBytes));
  curl::easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_capped);
  curl::easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl::easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers));
  if (request.method == "POST") {
    const std::string& text = request.json_body ? *request.json_body : std::string();
    curl::easy_setopt(handle, CURLOPT_POST, 1L);
    // The size must be set before COPYPOSTFIELDS, which uses it to know how much to copy. The copy
    // is needed because `text` ends with this block.
    curl::easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl::easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, text.c_str());
  } else if (request.method != "GET") {
    curl::easy_setopt(handle, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
  }
}

}  // namespace detail

StationOutcome call_station(const platform::Ipv4Address& host, const StationRequest& request) {
  const std::string url = station_url(host, request.path);
  if (const std::string& failure = curl::load_failure(); !failure.empty()) {
    return fmt::format("error sending request for url ({}): {}", url, failure);
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl::easy_init());
  if (!easy) return std::string("Could not start an HTTP request");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  const auto add_header = [&](const char* line) {
    // A failed append returns null and leaves the old list intact. On success the head is usually
    // the same pointer, so it is released first; a plain reset would free the list still in use.
    if (curl_slist* head = curl::slist_append(headers.get(), line)) {
      (void)headers.release();
      headers.reset(head);
    }
  };
  // A body without a content type ("Content-Type:" removes curl's form default), no 100-continue.
  add_header(request.json_body ? "Content-Type: application/json" : "Content-Type:");
  add_header("Expect:");

  detail::CappedBody body;
  char error_text[CURL_ERROR_SIZE] = {};
  detail::configure_station_request(easy.get(), url, request, headers.get(), body);
  curl::easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_text);

  const CURLcode result = curl::easy_perform(easy.get());
  // Tested before the general failure, because an abort by collect_capped also arrives here as a
  // curl error.
  if (body.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return fmt::format("The reply is larger than {} bytes", kMaxStationReplyBytes);
  }
  if (result != CURLE_OK) {
    return fmt::format("error sending request for url ({}): {}", url,
                       error_text[0] ? error_text : curl::easy_strerror(result));
  }
  StationReply reply;
  curl::easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(body.text);
  return reply;
}

}  // namespace quillon::com
