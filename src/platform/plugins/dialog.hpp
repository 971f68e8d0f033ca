#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plugins.hpp"
#include "platform/window.hpp"

namespace quillon::platform {

// Reads the options of "plugin:dialog|open" ({options: {title, filters, multiple, directory,
// defaultPath}}); a missing member takes its default. Throws quillon::Error naming
// a member of the wrong type.
OpenDialogOptions read_open_dialog_options(const nlohmann::json& arguments);

// "plugin:dialog|open": the desktop's file chooser over the calling window. Answers the chosen
// path, a list of paths when `multiple`, or null when cancelled. Without windows (headless) the
// command fails: the interface picks files through the page and POST /upload instead.
void register_dialog_plugin(PluginRegistry& registry);

}  // namespace quillon::platform
