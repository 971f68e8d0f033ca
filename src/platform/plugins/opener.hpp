#pragma once

#include <functional>
#include <string>

#include "platform/plugins.hpp"

namespace quillon::platform {

// Starts the desktop's handler for one file path or link; returns whether it could be started.
using SystemLauncher = std::function<bool(const std::string& target)>;

// The running program's launcher: xdg-open. With QUILLON_TEST_HOOKS=1 (end-to-end tests) no desktop
// program is ever started: QUILLON_OPEN_COMMAND, when set, is started with the target as its one
// argument (a recorder), else opening only notes the target in the log.
SystemLauncher system_launcher_from_environment();

// "plugin:opener|open_path" ({path}): a file inside the application folder, with the desktop's
// default application; "plugin:opener|open_url" ({url}) and "plugin:shell|open" ({path}): an
// http, https, mailto or tel link with the desktop's handler. A `with` other than null (another
// program) is refused. Each resolves null once the handler has been started.
void register_opener_plugins(PluginRegistry& registry, SystemLauncher launch);

}  // namespace quillon::platform
