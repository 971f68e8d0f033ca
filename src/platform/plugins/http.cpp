/*
 * Runs an HTTP request as separate plugin calls tied together by a numeric id: fetch checks and
 * stores the request, fetch_send performs it and returns status and headers, and fetch_read_body
 * hands over the body and forgets the id. Cancelling, a failed transfer, or too many open requests
 * also removes an entry. Handlers may run on different threads, so the table and each request have
 * their own mutex.
 */
#include "platform/plugins/http.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/plugins/arguments.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

// Shared by the table and whichever call is using it, so it outlives its removal from the table.
// The mutex guards state and body; request, limits and allowed are set before the entry is stored
// and not changed after. The cancelled flag is atomic because it is set without that mutex while a
// transfer may be reading it.
struct HttpResource {
  enum class State { Made, Sending, Answered };

  TransferRequest request;
  TransferLimits limits;
  UrlCheck allowed;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  State state = State::Made;
  std::string body;
};

// Returns a reference into the object, or to a shared null when the key is missing or the value is
// no object, so callers treat absent and null alike. The object must outlive the reference.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string text_member(const nlohmann::json& object, std::string_view key, std::string fallback) {
  const auto& value = member(object, key);
  if (value.is_null()) return fallback;
  if (!value.is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return value.get<std::string>();
}

// Pairs are appended in the given order, and a name that occurs twice is kept twice.
HeaderList headers_member(const nlohmann::json& config) {
  const auto& value = member(config, "headers");
  HeaderList headers;
  if (value.is_null()) return headers;
  if (!value.is_array()) throw Error("invalid type for key headers: expected a list of [name, value] pairs");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      throw Error("invalid type for key headers: expected a list of [name, value] pairs");
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// No body and an empty body stay distinct: null gives nothing, while "" or [] gives an empty
// string. A list such as [72, 105] becomes the two bytes "Hi"; -1 or 256 is refused.
std::optional<std::string> data_member(const nlohmann::json& config) {
  const auto& value = member(config, "data");
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) throw Error("invalid type for key data: expected bytes or text");
  std::string bytes;
  bytes.reserve(value.size());
  for (const auto& byte : value) {
    if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255) {
      throw Error("invalid type for key data: expected bytes or text");
    }
    bytes.push_back(static_cast<char>(byte.get<std::int64_t>()));
  }
  return bytes;
}

std::optional<std::int64_t> optional_count(const nlohmann::json& config, std::string_view key) {
  const auto& value = member(config, key);
  if (value.is_null()) return std::nullopt;
  // Zero is a valid count. An unsigned number too large for int64_t converts to a negative one and
  // is refused as well.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
    throw Error(fmt::format("invalid type for key {}: expected a count", key));
  }
  return value.get<std::int64_t>();
}

// Lock order: read_body takes mutex_ through drop while holding a request's mutex, so code holding
// mutex_ must not lock a request's mutex, or the two could deadlock.
class HttpClient {
 public:
  explicit HttpClient(HttpPluginOptions options) : options_(std::move(options)) {}

  // Everything is validated before an id is taken, so a call that throws stores nothing.
  std::int64_t make(const PluginCall& call) {
    const auto& config = member(call.arguments, "clientConfig");
    if (!config.is_object()) throw Error("missing required key clientConfig");
    auto resource = std::make_shared<HttpResource>();
    resource->request.url = text_member(config, "url", "");
    if (resource->request.url.empty()) throw Error("missing required key url");
    resource->request.method = text_member(config, "method", "GET");
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::ranges::transform(resource->request.method, resource->request.method.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    resource->request.headers = headers_member(config);
    resource->request.body = data_member(config);
    if (resource->request.body && resource->request.body->size() > options_.limits.max_body_bytes) {
      throw Error(fmt::format("The request body is larger than {} bytes", options_.limits.max_body_bytes));
    }

    resource->limits = options_.limits;
    // A request may ask for less than the limits, never for more.
    if (const auto timeout = optional_count(config, "connectTimeout")) {
      // With a limit of 10000 ms, asking for 3000 gives 3000 and asking for 60000 gives 10000; 0
      // is raised to 1 ms.
      resource->limits.connect_timeout =
          std::min(resource->limits.connect_timeout, std::chrono::milliseconds(std::max<std::int64_t>(*timeout, 1)));
    }
    if (const auto redirects = optional_count(config, "maxRedirections")) {
      // The minimum is taken in 64 bits before the cast, so a huge count cannot wrap to a small or
      // negative int.
      resource->limits.max_redirects =
          static_cast<int>(std::min<std::int64_t>(*redirects, resource->limits.max_redirects));
    }

    if (!call.url_in_scope(resource->request.url)) throw Error(url_not_allowed(resource->request.url));
    // The check keeps the key of the call that made the request, so the scope of that command
    // applies to the transfer even though another command starts it. It holds a plain pointer to
    // the permission list, which must outlive the request.
    resource->allowed = [acl = call.acl, key = call.key](const std::string& url) { return acl->url_in_scope(key, url); };

    std::lock_guard lock(mutex_);
    const std::int64_t rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    // Ids only grow and the map is sorted, so begin() is the oldest request: with a maximum of 2
    // and ids 1 and 2 held, making 3 evicts 1, whatever its state. The flag is set first so that a
    // running transfer is told to stop.
    while (resources_.size() > options_.max_open_requests) {
      resources_.begin()->second->cancelled = true;
      resources_.erase(resources_.begin());
    }
    return rid;
  }

  nlohmann::json send(std::int64_t rid) {
    const auto resource = find(rid);
    {
      // Testing and changing the state under one lock lets only one of two simultaneous sends go
      // ahead. The lock is released before the transfer, so read_body can report a missing
      // response at once instead of waiting.
      std::lock_guard lock(resource->mutex);
      if (resource->state != HttpResource::State::Made) throw Error(fmt::format("request {} was already sent", rid));
      resource->state = HttpResource::State::Sending;
    }
    TransferResponse response;
    try {
      response = perform_transfer(resource->request, resource->limits, resource->allowed, &resource->cancelled);
    } catch (...) {
      // A failed request cannot be retried under its id; the caller has to make a new one.
      drop(rid);
      throw;
    }
    // A cancel can arrive just as the transfer succeeds; the response is then discarded. No drop
    // is needed, as whoever sets the flag also removes the entry.
    if (resource->cancelled) throw Error("Request cancelled");
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : response.headers) headers.push_back({name, value});
    {
      std::lock_guard lock(resource->mutex);
      // The body stays here for read_body, and the reply carries only the id to fetch it with.
      resource->body = std::move(response.body);
      resource->state = HttpResource::State::Answered;
    }
    return {
        {"status", response.status}, {"statusText", response.status_text}, {"url", response.url},
        {"headers", headers},        {"rid", rid},
    };
  }

  std::string read_body(std::int64_t rid) {
    const auto resource = find(rid);
    std::lock_guard lock(resource->mutex);
    if (resource->state != HttpResource::State::Answered) {
      throw Error(fmt::format("request {} has no response yet", rid));
    }
    // Frees the id, so a later read fails in find. The local shared pointer keeps the request and
    // its locked mutex alive until the body has been moved out.
    drop(rid);
    return std::move(resource->body);
  }

  void cancel(std::int64_t rid) {
    std::shared_ptr<HttpResource> resource;
    {
      std::lock_guard lock(mutex_);
      const auto found = resources_.find(rid);
      // An unknown id is not an error, since the request may already have been read, failed or
      // evicted.
      if (found == resources_.end()) return;
      resource = std::move(found->second);
      resources_.erase(found);
    }
    resource->cancelled = true;
  }

 private:
  // Returns a shared copy, so the caller can go on using the request after mutex_ is released,
  // even if it is removed meanwhile.
  std::shared_ptr<HttpResource> find(std::int64_t rid) {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    if (found == resources_.end()) throw Error(fmt::format("resource id {} is invalid", rid));
    return found->second;
  }

  void drop(std::int64_t rid) {
    std::lock_guard lock(mutex_);
    // Erasing an id that is already gone does nothing, so a transfer that fails after being
    // cancelled can still call this.
    resources_.erase(rid);
  }

  HttpPluginOptions options_;
  std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<HttpResource>> resources_;
  std::int64_t next_rid_ = 1;
};

}  // namespace

void register_http_plugin(PluginRegistry& registry, HttpPluginOptions options) {
  using plugin_arguments::integer;
  using plugin_arguments::resolved;
  // The handlers share this one client, which is how an id made by one is known to the others; it
  // lives as long as any of them.
  auto client = std::make_shared<HttpClient>(std::move(options));
  registry.register_handler("plugin:http|fetch", [client](PluginCall call, Responder respond) {
    respond(resolved(client->make(call)));
  });
  registry.register_handler("plugin:http|fetch_send", [client](PluginCall call, Responder respond) {
    // Answers only when the transfer has ended, so the calling thread is occupied until then.
    respond(resolved(client->send(integer(call.arguments, "rid"))));
  });
  registry.register_handler("plugin:http|fetch_read_body", [client](PluginCall call, Responder respond) {
    respond(resolved(client->read_body(integer(call.arguments, "rid"))));
  });
  registry.register_handler("plugin:http|fetch_cancel", [client](PluginCall call, Responder respond) {
    client->cancel(integer(call.arguments, "rid"));
    respond(resolved(nullptr));
  });
}

}  // namespace quillon::platform
