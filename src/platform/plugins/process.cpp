/*
 * Lets the interface restart or end the program, and finds the executable's path for a restart.
 * Both handlers check everything that can be refused first, then answer, and call the
 * application's hook last. The hooks do the actual work; nothing here stops the process.
 */
#include "platform/plugins/process.hpp"

#include <limits>
#include <string>
#include <utility>

#include "platform/plugins/arguments.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::process";

}  // namespace

void register_process_plugin(PluginRegistry& registry, ProcessHooks hooks) {
  registry.register_handler("plugin:process|restart",
                            [restart = std::move(hooks.request_restart)](PluginCall, Responder respond) {
                              // Tested before answering: calling an empty std::function would
                              // throw after success had been reported.
                              if (!restart) throw Error("Restarting the program is not available");
                              logging::info(kLogTarget, "restart requested by the interface");
                              // The answer goes out before the hook, since the hook sets off the
                              // shutdown.
                              respond(plugin_arguments::resolved(nullptr));
                              restart();
                            });
  registry.register_handler("plugin:process|exit",
                            [exit = std::move(hooks.request_exit)](PluginCall call, Responder respond) {
                              if (!exit) throw Error("Ending the program is not available");
                              // Kept in 64 bits until the range check: 2147483648 is refused here,
                              // whereas a direct cast to int would change its value. Without a
                              // "code" key the status stays 0.
                              std::int64_t code = 0;
                              if (call.arguments.is_object() && call.arguments.contains("code")) {
                                code = plugin_arguments::integer(call.arguments, "code");
                              }
                              if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()) {
                                throw Error("invalid value for key code: out of range");
                              }
                              logging::info(kLogTarget, "exit with status {} requested by the interface", code);
                              respond(plugin_arguments::resolved(nullptr));
                              exit(static_cast<int>(code));
                            });
}

std::filesystem::path program_path() {
  std::error_code error;
  // On failure the path is empty and `error` is set, so the error is tested before the text is
  // used.
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) throw Error("Cannot find the running program: " + error.message());
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/app (deleted)" becomes "/opt/app", where the replacement file lies.
  if (path.ends_with(kDeleted)) path.erase(path.size() - kDeleted.size());
  return path;
}

}  // namespace quillon::platform
