/*
 * Turns the JSON arguments of an open-file call into OpenDialogOptions and passes them, with the
 * responder, to the main thread, where the dialog is shown. Options are checked before that
 * hand-over, so a bad one throws inside the handler and PluginRegistry::route answers it as a
 * rejection.
 */
#include "platform/plugins/dialog.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/window.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

// A missing member and an explicit null both read as empty text, so callers cannot tell them apart
// from "".
std::string text_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return "";
  if (!found->is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return found->get<std::string>();
}

// Missing and null both mean false; a number such as 1 or the text "true" is refused, not
// converted.
bool switch_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) throw Error(fmt::format("invalid type for key {}: expected a boolean", key));
  return found->get<bool>();
}

}  // namespace

OpenDialogOptions read_open_dialog_options(const nlohmann::json& arguments) {
  OpenDialogOptions options;
  // Arguments that are no object at all count as no options given, not as an error.
  if (!arguments.is_object()) return options;
  const auto found = arguments.find("options");
  if (found == arguments.end() || found->is_null()) return options;
  if (!found->is_object()) throw Error("invalid type for key options: expected an object");
  const nlohmann::json& given = *found;
  options.title = text_member(given, "title");
  options.multiple = switch_member(given, "multiple");
  options.directory = switch_member(given, "directory");
  // An empty defaultPath leaves default_path unset.
  if (const std::string path = text_member(given, "defaultPath"); !path.empty()) options.default_path = path;
  if (const auto filters = given.find("filters"); filters != given.end() && !filters->is_null()) {
    if (!filters->is_array()) throw Error("invalid type for key filters: expected a list");
    for (const nlohmann::json& filter : *filters) {
      if (!filter.is_object()) throw Error("invalid type for a filter: expected an object");
      DialogFilter read{text_member(filter, "name"), {}};
      // Only a missing extensions member is skipped, leaving the filter with an empty list; null
      // reaches the array check and throws, whereas null for filters itself is accepted.
      const auto extensions = filter.find("extensions");
      if (extensions != filter.end()) {
        if (!extensions->is_array()) throw Error("invalid type for key extensions: expected a list");
        for (const nlohmann::json& extension : *extensions) {
          if (!extension.is_string()) throw Error("invalid type for an extension: expected a string");
          read.extensions.push_back(extension.get<std::string>());
        }
      }
      options.filters.push_back(std::move(read));
    }
  }
  return options;
}

void register_dialog_plugin(PluginRegistry& registry) {
  registry.register_handler("plugin:dialog|open", [](PluginCall call, Responder respond) {
    // Tested first, so a headless call fails with this message even when its options are
    // malformed.
    if (!windowing_active()) throw Error("There is no file dialog without a window");
    OpenDialogOptions options = read_open_dialog_options(call.arguments);
    // The closure owns the label, options and responder, because it may run after this handler has
    // returned and its locals are gone.
    run_on_main_thread([label = call.window_label, options = std::move(options), respond = std::move(respond)] {
      show_open_dialog(label, options, respond);
    });
  });
}

}  // namespace quillon::platform
