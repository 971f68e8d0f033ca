/*
 * Opens files and links for the interface by handing them to a SystemLauncher. The launcher is
 * chosen from the environment, and the three registered commands share it. Their handlers keep one
 * order: read the argument, refuse another program, check the scope, launch, then answer null. A
 * failure leaves the handler as an exception before `respond` is called.
 */
#include "platform/plugins/opener.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/acl.hpp"
#include "platform/test_hooks.hpp"
#include "platform/plugins/arguments.hpp"
#include "platform/system_open.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::opener";
constexpr const char* kOpenCommandVariable = "QUILLON_OPEN_COMMAND";

// Arguments that are not an object count as lacking the key, since `found` is then end(). A key
// that is present but null fails as a wrong type, not as missing.
std::string text_argument(const nlohmann::json& arguments, std::string_view key) {
  const auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
  if (found == arguments.end()) throw Error(fmt::format("missing required key {}", key));
  if (!found->is_string()) throw Error(fmt::format("invalid type for key {}: expected a string", key));
  return found->get<std::string>();
}

// Only the desktop's default handler opens anything: naming a program would run it.
void refuse_other_program(const nlohmann::json& arguments) {
  // A `with` of null is treated like an absent one.
  const auto found = arguments.is_object() ? arguments.find("with") : arguments.end();
  if (found != arguments.end() && !found->is_null()) throw Error("Opening with another program is not allowed");
}

// Throwing on false keeps the handler from answering success when nothing was started.
void launch_or_fail(const SystemLauncher& launch, const std::string& target) {
  if (!launch(target)) throw Error("The desktop's handler could not be started");
}

// The shell plugin's own rule for what its open command hands to the desktop (the window
// permission list gives that command no scope): the links the opener's scope takes.
constexpr auto kShellOpenScope = std::to_array<std::string_view>({"mailto:*", "tel:*", "http://*", "https://*"});

// The patterns are matched against the normalized address; one that cannot be normalized is
// refused.
bool shell_may_open(std::string_view url) {
  const auto normalized = normalize_url(url);
  return normalized &&
         std::ranges::any_of(kShellOpenScope, [&](std::string_view pattern) { return glob_match(pattern, *normalized); });
}

// `key_name` is the argument that holds the link; `allowed` decides whether it may be opened.
PluginHandler open_link(std::shared_ptr<const SystemLauncher> launch, std::string_view key_name,
                        std::function<bool(const PluginCall&, std::string_view)> allowed) {
  // `key_name` is kept as a view for as long as the handler lives, so it must refer to lasting
  // text such as the string literals passed below.
  return [launch = std::move(launch), key_name, allowed = std::move(allowed)](PluginCall call, Responder respond) {
    const std::string url = text_argument(call.arguments, key_name);
    refuse_other_program(call.arguments);
    if (!allowed(call, url)) throw Error(fmt::format("Not allowed to open url {}", url));
    launch_or_fail(*launch, url);
    respond(plugin_arguments::resolved(nullptr));
  };
}

}  // namespace

// The environment is read once, in this call; the returned launcher keeps its choice.
SystemLauncher system_launcher_from_environment() {
  if (!test_hooks_from_environment()) return open_with_system_handler;
  const char* recorder = std::getenv(kOpenCommandVariable);
  if (recorder && *recorder) {
    // The program name is copied into the closure, because getenv's buffer need not stay valid. An
    // empty variable counts as unset.
    return [program = std::string(recorder)](const std::string& target) { return start_detached(program, target); };
  }
  // Returning true lets the command resolve as if the target had been opened.
  return [](const std::string& target) {
    logging::info(kLogTarget, "test run: not opening {}", target);
    return true;
  };
}

void register_opener_plugins(PluginRegistry& registry, SystemLauncher launch) {
  auto shared = std::make_shared<const SystemLauncher>(std::move(launch));
  registry.register_handler("plugin:opener|open_path", [shared](PluginCall call, Responder respond) {
    const std::string path = text_argument(call.arguments, "path");
    refuse_other_program(call.arguments);
    // The scope check resolves links and "..", so what is opened is the file that was checked.
    const auto inside = call.path_in_scope(path);
    if (!inside) throw Error(fmt::format("Not allowed to open path {}", path));
    std::error_code error;
    // Directories and missing files are refused. With the error_code overload a failed lookup
    // yields false, so it ends in the same message instead of a filesystem exception.
    if (!fs::is_regular_file(*inside, error)) throw Error(fmt::format("No file at {}", path));
    launch_or_fail(*shared, inside->string());
    respond(plugin_arguments::resolved(nullptr));
  });
  // This command asks the call's own scope, while the shell command below uses the fixed list.
  registry.register_handler("plugin:opener|open_url", open_link(shared, "url", [](const PluginCall& call, std::string_view url) {
                              return call.url_in_scope(url);
                            }));
  // The shell command carries its link in "path", although it takes no file paths.
  registry.register_handler("plugin:shell|open",
                            open_link(shared, "path", [](const PluginCall&, std::string_view url) { return shell_may_open(url); }));
}

}  // namespace quillon::platform
