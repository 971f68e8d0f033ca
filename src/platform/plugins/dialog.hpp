#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plugins.hpp"

namespace quillon::platform {

// A file type offered by the open dialog: its name and the extensions it shows.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The options of "plugin:dialog|open" ({options: {title, filters, multiple, directory, defaultPath}}).
struct OpenDialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

// Reads the call's arguments; a missing member takes its default. Throws quillon::Error naming
// a member of the wrong type.
OpenDialogOptions read_open_dialog_options(const nlohmann::json& arguments);

// A case-insensitive glob for one extension: "png" gives "*.[pP][nN][gG]".
std::string extension_pattern(std::string_view extension);

// "plugin:dialog|open": the desktop's file chooser over the calling window. Answers the chosen
// path, a list of paths when `multiple`, or null when cancelled. Without windows (headless) the
// command fails: the interface picks files through the page and POST /upload instead.
void register_dialog_plugin(PluginRegistry& registry);

}  // namespace quillon::platform
