#include "platform/plugins/dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/window.hpp"
#include "platform/window_registry.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

std::string text_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return "";
  if (!found->is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return found->get<std::string>();
}

bool switch_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) throw Error(fmt::format("invalid type for key {}: expected a boolean", key));
  return found->get<bool>();
}

struct PendingChoice {
  Responder respond;
  bool multiple = false;
};

void answer_choice(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  nlohmann::json reply = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    if (pending->multiple) {
      reply = paths;
    } else if (!paths.empty()) {
      reply = paths.front();
    }
  }
  g_object_unref(dialog);
  pending->respond({true, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void show_open_dialog(const std::string& window_label, const OpenDialogOptions& options, Responder respond) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), find_window(window_label), action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, options.multiple);
  gtk_file_chooser_set_local_only(files, TRUE);
  if (options.default_path) gtk_file_chooser_set_current_folder(files, options.default_path->c_str());
  for (const DialogFilter& wanted : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new PendingChoice{std::move(respond), options.multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(answer_choice), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

OpenDialogOptions read_open_dialog_options(const nlohmann::json& arguments) {
  OpenDialogOptions options;
  if (!arguments.is_object()) return options;
  const auto found = arguments.find("options");
  if (found == arguments.end() || found->is_null()) return options;
  if (!found->is_object()) throw Error("invalid type for key options: expected an object");
  const nlohmann::json& given = *found;
  options.title = text_member(given, "title");
  options.multiple = switch_member(given, "multiple");
  options.directory = switch_member(given, "directory");
  if (const std::string path = text_member(given, "defaultPath"); !path.empty()) options.default_path = path;
  if (const auto filters = given.find("filters"); filters != given.end() && !filters->is_null()) {
    if (!filters->is_array()) throw Error("invalid type for key filters: expected a list");
    for (const nlohmann::json& filter : *filters) {
      if (!filter.is_object()) throw Error("invalid type for a filter: expected an object");
      DialogFilter read{text_member(filter, "name"), {}};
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

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob characters stand for themselves only inside brackets.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void register_dialog_plugin(PluginRegistry& registry) {
  registry.register_handler("plugin:dialog|open", [](PluginCall call, Responder respond) {
    if (!windowing_active()) throw Error("There is no file dialog without a window");
    OpenDialogOptions options = read_open_dialog_options(call.arguments);
    run_on_main_thread([label = call.window_label, options = std::move(options), respond = std::move(respond)] {
      show_open_dialog(label, options, respond);
    });
  });
}

}  // namespace quillon::platform
