/*
 * Gathers the options of the platform plugins from station settings, process hooks and
 * environment, then registers each plugin with its share of them.
 */
#include "platform/plugins/register.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/plugins/station.hpp"

namespace quillon::platform {

PlatformPluginsOptions platform_plugins_options(StationSettings station, ProcessHooks process) {
  PlatformPluginsOptions options{.station = std::move(station), .process = std::move(process)};
  // Reads options.station, because the parameter `station` has already been moved from.
  options.updater = updater_options(options.station);
  options.open = system_launcher_from_environment();
  if (const char* ca_file = std::getenv("QUILLON_CA_FILE"); ca_file && *ca_file) {
    // The updater's check and download have separate limits, so the file is set in three places.
    options.updater.check_limits.ca_file = ca_file;
    options.updater.download_limits.ca_file = ca_file;
    options.http.limits.ca_file = ca_file;
  }
  return options;
}

void register_platform_plugins(PluginRegistry& registry, PlatformPluginsOptions options) {
  // `options` is this function's own copy, so its parts can be moved out one by one.
  register_updater_plugin(registry, std::make_shared<Updater>(std::move(options.updater)));
  register_http_plugin(registry, std::move(options.http));
  register_process_plugin(registry, std::move(options.process));
  register_station_plugin(registry, options.station);
  register_opener_plugins(registry, std::move(options.open));
}

}  // namespace quillon::platform
