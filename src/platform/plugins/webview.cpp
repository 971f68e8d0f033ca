/*
 * Lets a page open the print window, print, and close its window. Arguments are read and checked
 * in the calling handler, where a bad one throws; the window work is then posted to the main
 * thread, which answers through the responder it was given. The readers share one convention: a
 * missing or null member takes a default, and one of the wrong type is an error. Without active
 * windowing each handler throws before doing anything.
 */
#include "platform/plugins/webview.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/acl.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kPrintRoutePrefix = "/print/";
// A5 at 96 pixels per inch.
constexpr int kPrintWidth = 559;
// A5 is 210 mm high: 210 / 25.4 * 96 = 793.7, rounded up.
constexpr int kPrintHeight = 794;

// Accepts the options either nested under "options" or given directly as the arguments. The result
// refers into the caller's object and must not outlive it.
const nlohmann::json& options_of(const nlohmann::json& arguments) {
  if (arguments.is_object()) {
    const auto found = arguments.find("options");
    if (found != arguments.end() && found->is_object()) return *found;
  }
  return arguments;
}

std::string text_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || found->is_null()) return "";
  if (!found->is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return found->get<std::string>();
}

int size_member(const nlohmann::json& object, std::string_view key, int fallback) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || found->is_null()) return fallback;
  if (!found->is_number()) throw Error(fmt::format("invalid type for key {}: expected a number", key));
  const double value = found->get<double>();
  if (!std::isfinite(value)) return fallback;
  // Rounds, then limits to 100 to 4000 pixels: 559.6 becomes 560, 20 becomes 100 and 9000 becomes
  // 4000.
  return static_cast<int>(std::clamp(std::lround(value), 100L, 4000L));
}

bool flag_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) throw Error(fmt::format("invalid type for key {}: expected a boolean", key));
  return found->get<bool>();
}

// Dots, percent signs, colons and question marks are all refused, so a route like
// "/print/../settings" cannot lead out of the print pages, nor can a query be added.
bool route_is_plain(std::string_view route) {
  return std::ranges::all_of(route, [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '_';
  });
}

}  // namespace

WindowOptions read_print_window_options(const nlohmann::json& arguments) {
  const nlohmann::json& options = options_of(arguments);
  WindowOptions window;
  window.label = text_member(options, "label");
  // A missing label reads as an empty text and is refused here too, as are arguments that are not
  // an object.
  if (window.label != kPrintWindow) {
    throw Error(fmt::format("Only the print window can be opened, not \"{}\"", window.label));
  }
  window.url = text_member(options, "url");
  if (!window.url.starts_with(kPrintRoutePrefix) || !route_is_plain(window.url)) {
    throw Error(fmt::format("The print window opens only at a print page, not \"{}\"", window.url));
  }
  window.title = text_member(options, "title");
  window.width = size_member(options, "width", kPrintWidth);
  window.height = size_member(options, "height", kPrintHeight);
  window.centered = true;
  return window;
}

bool read_window_focus(const nlohmann::json& arguments) { return flag_member(options_of(arguments), "focus"); }

void register_webview_plugins(PluginRegistry& registry, WebviewPluginOptions options) {
  auto shared = std::make_shared<WebviewPluginOptions>(std::move(options));

  registry.register_handler("plugin:webview|create_webview_window", [shared](PluginCall call, Responder respond) {
    if (!windowing_active()) throw Error("There are no windows to open in headless mode");
    WindowOptions window = read_print_window_options(call.arguments);
    const bool focus = read_window_focus(call.arguments);
    // Done after the route was checked, since the check applies to the bare route and not to the
    // full page address.
    window.url = shared->page_url(window.label, window.url);
    run_on_main_thread([shared, window = std::move(window), focus, respond = std::move(respond)] {
      // Test and opening run in one main-thread task, so two requests cannot both find the label
      // free. The handler may have returned by now, so the refusal goes through respond instead of
      // being thrown.
      if (window_open(window.label)) {
        respond({false, nlohmann::json(fmt::format("a window with label `{}` already exists", window.label)).dump()});
        return;
      }
      open_window(window, shared->app_dir);
      // Raised above the main window, so the print dialog that follows is in front.
      if (focus) present_window(window.label);
      respond({true, "null"});
    });
  });

  registry.register_handler("plugin:webview|print", [](PluginCall call, Responder respond) {
    if (!windowing_active()) throw Error("There is no print dialog without a window");
    // The window comes from the call itself, not from its arguments. The responder is handed on,
    // leaving the answer to print_window.
    run_on_main_thread([label = call.window_label, respond = std::move(respond)] { print_window(label, respond); });
  });

  registry.register_handler("plugin:window|close", [](PluginCall call, Responder respond) {
    if (!windowing_active()) throw Error("There is no window to close in headless mode");
    // Answered before the window is destroyed, because the page waiting for the answer goes away
    // with it.
    respond({true, "null"});
    run_on_main_thread([label = call.window_label] { destroy_window(label); });
  });
}

}  // namespace quillon::platform
