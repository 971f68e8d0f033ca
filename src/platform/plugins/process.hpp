#pragma once

#include <filesystem>
#include <functional>

#include "platform/plugins.hpp"

namespace quillon::platform {

// What the application does when the interface asks the program to restart or to exit. Each
// hook is called on a server thread after the call has been answered, so it must only ask the
// main loop to do it (stop the servers, then re-exec or return the status) and return at once.
// An empty hook makes its command fail.
struct ProcessHooks {
  std::function<void()> request_restart;
  std::function<void(int exit_code)> request_exit;
};

// "plugin:process|restart" (no arguments) and "plugin:process|exit" ({code}, default 0).
void register_process_plugin(PluginRegistry& registry, ProcessHooks hooks);

// The running program's file. After an update has replaced it, this names the new program (the
// kernel's link to the old one ends in " (deleted)", which is dropped), so a restart must
// exec this path, not /proc/self/exe, to start the new version.
std::filesystem::path program_path();

}  // namespace quillon::platform
