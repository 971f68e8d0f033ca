#pragma once

#include "platform/plugins.hpp"
#include "platform/plugins/http.hpp"
#include "platform/plugins/process.hpp"
#include "platform/plugins/updater.hpp"
#include "platform/station_settings.hpp"

namespace quillon::platform {

struct PlatformPluginsOptions {
  StationSettings station;
  ProcessHooks process;
  UpdaterOptions updater;
  HttpPluginOptions http;
};

// The running program's options: the updater from the station settings (see updater_options),
// and QUILLON_CA_FILE, when set, as the certificate authorities of both HTTP clients (tests with
// a local HTTPS peer).
PlatformPluginsOptions platform_plugins_options(StationSettings station, ProcessHooks process);

// Registers the updater, HTTP, process and station plugin commands.
void register_platform_plugins(PluginRegistry& registry, PlatformPluginsOptions options);

}  // namespace quillon::platform
