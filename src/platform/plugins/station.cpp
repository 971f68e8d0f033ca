#include "platform/plugins/station.hpp"

#include <string>

#include "platform/plugins/arguments.hpp"

namespace quillon::platform {
namespace {

nlohmann::json text_or_null(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

}  // namespace

nlohmann::json station_settings_reply(const StationSettings& station) {
  std::string cloud_url = station.online_services_url;
  while (cloud_url.ends_with('/')) cloud_url.pop_back();
  return {
      {"cloudUrl", text_or_null(cloud_url)},
      {"relayUrl", text_or_null(station.relay_url)},
      {"accountToken", text_or_null(station.clinic_account_token)},
      {"supportPhone", text_or_null(station.support_phone)},
      {"demoVideoUrl", text_or_null(station.demo_video_url)},
      // The identifier itself stays here: the page only says when it is missing.
      {"hasAccountId", !station.clinic_account_id.empty()},
  };
}

void register_station_plugin(PluginRegistry& registry, const StationSettings& station) {
  // Made once: the settings do not change while the program runs.
  registry.register_handler("plugin:station|settings", [reply = plugin_arguments::resolved(station_settings_reply(station))](
                                                           PluginCall, Responder respond) { respond(reply); });
}

}  // namespace quillon::platform
