#pragma once

#include <nlohmann/json.hpp>

#include "platform/plugins.hpp"
#include "platform/station_settings.hpp"

namespace quillon::platform {

// What the interface reads of the station settings: {cloudUrl, relayUrl, accountToken,
// supportPhone, demoVideoUrl}, each null when unset, and hasAccountId, whether the clinic account
// identifier is set; cloudUrl without a trailing "/". The token goes to the page because the page
// presents it to the relay and the cloud API.
nlohmann::json station_settings_reply(const StationSettings& station);

// "plugin:station|settings" (no arguments), answered with the settings read at start.
void register_station_plugin(PluginRegistry& registry, const StationSettings& station);

}  // namespace quillon::platform
