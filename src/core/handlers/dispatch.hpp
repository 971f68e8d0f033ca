#pragma once

#include <functional>
#include <string>

namespace quillon {

class AppHandle;

// The one answer of a command call: the reply's JSON text, or the rejection's JSON value.
struct CommandAnswer {
  bool resolved = false;
  std::string json;
};

using Responder = std::function<void(CommandAnswer)>;

// Looks `name` up in the command table. Found: starts the command's task, which answers through
// `respond` exactly once, and returns true. Not found: returns false and never calls `respond`.
bool invoke_dispatch(AppHandle& app, const std::string& name, std::string arguments_json,
                     Responder respond);

}  // namespace quillon
