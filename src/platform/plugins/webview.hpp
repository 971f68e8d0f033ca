#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/plugins.hpp"
#include "platform/window.hpp"

namespace quillon::platform {

struct WebviewPluginOptions {
  // The address of `route` for the window `label`, with that window's token.
  std::function<std::string(const std::string& label, std::string_view route)> page_url;
  std::filesystem::path app_dir;
};

// The window that "plugin:webview|create_webview_window" asks for ({options: {label, url, title,
// width, height, center}}). Only the print window is made this way: the label must be "print"
// and the address a route of the interface below "/print/". Throws quillon::Error otherwise.
WindowOptions read_print_window_options(const nlohmann::json& arguments);

// Whether that window asks to be presented (brought to the front, focused) once open: {options: {focus}}.
bool read_window_focus(const nlohmann::json& arguments);

// "plugin:webview|create_webview_window" (the print window; refused while one is open),
// "plugin:webview|print" (the calling window's page on A5 without margins, through the print
// dialog; answered when printing has ended or the dialog was cancelled) and
// "plugin:window|close" (closes the calling window after answering). Without windows they fail:
// a page in a browser opens, prints and closes itself.
void register_webview_plugins(PluginRegistry& registry, WebviewPluginOptions options);

}  // namespace quillon::platform
