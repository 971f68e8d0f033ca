/*
 * Keeps plugin handlers in a map by command key and routes each call to one of them. The
 * permission list is consulted twice, when a handler is registered and again for the calling
 * window on each routed call. The mutex guards just the map, so handlers run outside it and may
 * overlap on several threads.
 */
#include "platform/plugins.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::plugins";
constexpr std::string_view kProductName = "Tellaro Quillon";
constexpr std::string_view kIdentifier = "com.tellaro.quillon";

CommandAnswer rejection(std::string_view text) { return {false, nlohmann::json(text).dump()}; }

PluginHandler constant_reply(std::string_view value) {
  // The JSON text is built once, at registration; each call copies it and ignores its arguments.
  return [reply = nlohmann::json(value).dump()](PluginCall, Responder respond) { respond({true, reply}); };
}

}  // namespace

PluginRegistry::PluginRegistry(Acl acl) : acl_(std::move(acl)) {
  register_handler("plugin:app|version", constant_reply(QUILLON_VERSION));
  register_handler("plugin:app|name", constant_reply(kProductName));
  register_handler("plugin:app|identifier", constant_reply(kIdentifier));
}

void PluginRegistry::register_handler(std::string key, PluginHandler handler) {
  if (!acl_.allows(key, kMainWindow)) {
    throw Error(fmt::format("plugin command {} is granted to no window", key));
  }
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry as it was, so a refused duplicate does not replace the first
  // handler.
  if (!handlers_.emplace(key, std::move(handler)).second) {
    throw Error(fmt::format("plugin command {} already has a handler", key));
  }
}

void PluginRegistry::route(std::string key, std::string window_label, nlohmann::json arguments,
                           Responder respond) const {
  // Checked before the lookup, so a window without the grant gets the same refusal whether or not
  // a handler exists.
  if (!acl_.allows(key, window_label)) {
    respond(rejection(not_allowed_by_acl(key)));
    return;
  }
  // Copied under the lock and called after it is released, so a slow handler does not hold up
  // other calls.
  PluginHandler handler;
  {
    std::lock_guard lock(mutex_);
    const auto found = handlers_.find(key);
    if (found != handlers_.end()) handler = found->second;
  }
  if (!handler) {
    respond(rejection(fmt::format("Command {} is not available", key)));
    return;
  }
  // A handler that throws has not answered; one that throws after answering must not answer
  // twice, so the answer goes through a guard.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // If a handler answers and then throws, the first exchange returns false and passes the answer
  // on; the second returns true and the rejection is dropped.
  Responder once = [answered, respond](CommandAnswer answer) {
    if (!answered->exchange(true)) respond(std::move(answer));
  };
  try {
    handler(PluginCall{key, std::move(window_label), std::move(arguments), &acl_}, once);
  } catch (const std::exception& failure) {
    logging::error(kLogTarget, "{} failed: {}", key, failure.what());
    once(rejection(failure.what()));
  } catch (...) {
    logging::error(kLogTarget, "{} failed", key);
    once(rejection(fmt::format("Command {} failed", key)));
  }
}

}  // namespace quillon::platform
