#pragma once

#include "platform/plugins.hpp"
#include "platform/plugins/http.hpp"
#include "platform/plugins/opener.hpp"
#include "platform/plugins/process.hpp"
#include "platform/plugins/updater.hpp"
#include "platform/station_settings.hpp"

namespace quillon::platform {

struct PlatformPluginsOptions {
  StationSettings station;
  ProcessHooks process;
  UpdaterOptions updater;
  HttpPluginOptions http;
  SystemLauncher open;
};

// The running program's options: the updater from the station settings (see updater_options),
// and QUILLON_CA_FILE, when set, as the certificate authorities of both HTTP clients (tests with
// a local HTTPS peer), and the desktop launcher of the opener (see system_launcher_from_environment).
PlatformPluginsOptions platform_plugins_options(StationSettings station, ProcessHooks process);

// Registers the updater, HTTP, process, station, opener and shell plugin commands.
void register_platform_plugins(PluginRegistry& registry, PlatformPluginsOptions options);

}  // namespace quillon::platform
