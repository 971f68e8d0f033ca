#include "platform/system_open.hpp"

#include <sys/stat.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/shared_library.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::system_open";

// GLib's spawning, loaded when a link is first opened: a start has no other use for GLib.
struct Spawning {
  decltype(&::g_spawn_async) spawn_async = nullptr;
  decltype(&::g_clear_error) clear_error = nullptr;
};

}  // namespace

void make_created_files_private() { ::umask(077); }

bool is_system_link(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view allowed : {"http", "https", "mailto", "tel"}) {
    if (scheme == allowed) return true;
  }
  return false;
}

bool start_detached(const std::string& program, const std::string& argument) {
  const auto& loaded = load_once<Spawning>("libglib-2.0.so.0", [](SharedLibrary& library, Spawning& spawning) {
    library.resolve("g_spawn_async", spawning.spawn_async);
    library.resolve("g_clear_error", spawning.clear_error);
  });
  if (!loaded.failure.empty()) {
    logging::error(kLogTarget, "cannot start {}: {}", program, loaded.failure);
    return false;
  }
  const Spawning& glib = loaded.functions;
  std::array<gchar*, 3> argv{const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argument.c_str()), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself; nothing is left behind.
  // The handler (and the programs it starts) create files with the desktop's usual mask.
  const auto usual_mask = [](gpointer) { ::umask(022); };
  const gboolean started = glib.spawn_async(nullptr, argv.data(), nullptr,
                                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                            usual_mask, nullptr, nullptr, &error);
  if (!started) {
    logging::error(kLogTarget, "cannot start {}: {}", program, error ? error->message : "unknown error");
    glib.clear_error(&error);
  }
  return started;
}

bool open_with_system_handler(const std::string& url) { return start_detached("xdg-open", url); }

}  // namespace quillon::platform
