/*
 * Checks the settings reply that the station plugin gives to the interface, both through the
 * registry and from the function that builds it: the key names, null for values that are not set,
 * and an account id reported as a yes or no.
 */
#include "platform/plugins/station.hpp"

#include <gtest/gtest.h>

#include "fakes/plugin_caller.hpp"

namespace quillon::platform {
namespace {

using testing::call_plugin;

TEST(StationPlugin, BothWindowsReadTheSettingsTheInterfaceExpects) {
  PluginRegistry registry(Acl("/nonexistent/app", "online.example.test"));
  // The address ends in a slash here and has none in the expected reply, so paths can be appended
  // to it directly.
  register_station_plugin(registry, {.online_services_url = "https://online.example.test/",
                                     .relay_url = "wss://relay.example.test",
                                     .clinic_account_token = "account-token",
                                     .clinic_account_id = "clinic-7",
                                     .support_phone = "+20 100 000 0000",
                                     .demo_video_url = "https://video.example.test/demo"});
  for (const char* window : {"main", "print"}) {
    const auto answer = call_plugin(registry, "plugin:station|settings", {}, window);
    ASSERT_TRUE(answer.resolved) << window << ": " << answer.value;
    // Comparing the whole object also catches extra keys: "clinic-7" must not appear, as the
    // interface learns just that an id exists.
    EXPECT_EQ(answer.value, (nlohmann::json{{"cloudUrl", "https://online.example.test"},
                                            {"relayUrl", "wss://relay.example.test"},
                                            {"accountToken", "account-token"},
                                            {"supportPhone", "+20 100 000 0000"},
                                            {"demoVideoUrl", "https://video.example.test/demo"},
                                            {"hasAccountId", true}}));
  }
}

TEST(StationPlugin, UnsetValuesAreNull) {
  const auto reply = station_settings_reply({});
  // The keys must be present with null, not left out.
  for (const char* key : {"cloudUrl", "relayUrl", "accountToken", "supportPhone", "demoVideoUrl"}) {
    ASSERT_TRUE(reply.contains(key)) << key;
    EXPECT_TRUE(reply[key].is_null()) << key;
  }
  EXPECT_EQ(reply["hasAccountId"], false);
  // Five null values and the flag make six, so nothing else is in the reply.
  EXPECT_EQ(reply.size(), 6u);
}

}  // namespace
}  // namespace quillon::platform
