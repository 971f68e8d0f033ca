#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/handlers/dispatch.hpp"
#include "platform/acl.hpp"

namespace quillon::platform {

// One call of a plugin command, as its handler receives it.
struct PluginCall {
  std::string key;           // "plugin:<name>|<cmd>"
  std::string window_label;  // the calling window
  nlohmann::json arguments;  // the argument object
  const Acl* acl = nullptr;  // lives as long as the registry

  // The real path to use when this command may touch `path`, else nothing.
  std::optional<std::filesystem::path> path_in_scope(std::string_view path) const {
    return acl->path_in_scope(key, path);
  }
  bool url_in_scope(std::string_view url) const { return acl->url_in_scope(key, url); }
};

// Answers through `respond` exactly once, like a command: resolved with the reply's JSON text or
// rejected with a JSON value (usually a string). May answer later from another thread.
using PluginHandler = std::function<void(PluginCall call, Responder respond)>;

// The plugin commands that the interface calls, behind the window permission list.
class PluginRegistry {
 public:
  // Registers the handlers of the "app" plugin.
  explicit PluginRegistry(Acl acl);

  // Throws quillon::Error for a key that no window is granted or that already has a handler.
  void register_handler(std::string key, PluginHandler handler);

  // Refuses a command the window was not granted ("Command <key> not allowed by ACL") and one
  // without a handler; otherwise runs the handler. A handler that throws is answered with its
  // message. Always answers exactly once.
  void route(std::string key, std::string window_label, nlohmann::json arguments,
             Responder respond) const;

  const Acl& acl() const { return acl_; }

 private:
  Acl acl_;
  mutable std::mutex mutex_;
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

}  // namespace quillon::platform
