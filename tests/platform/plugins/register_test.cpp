/*
 * Sends plugin calls over real HTTP to the interface server, with the plugins registered from
 * station settings as a whole set. Each call carries the token of a window, which decides what the
 * call may do. The answers are checked as the JSON text that the interface receives.
 */
#include "platform/plugins/register.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "platform/interface_server.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"

namespace quillon::platform {
namespace {

// The plugins as the application wires them: through the interface server's /ipc route, with
// the command names percent-encoded as the interface sends them.
TEST(PlatformPlugins, ReachableThroughTheInterfaceServer) {
  testing::TempDir dir;
  AppHandle app;
  // Port 0 lets the system choose a free port; the client asks for it after the start.
  InterfaceServer server(app, dir.path(), {.online_services_host = "online.example.test", .port = 0});
  std::atomic<int> restarts{0};
  StationSettings station{.online_services_url = "https://online.example.test", .clinic_account_token = "tok"};
  auto options = platform_plugins_options(station, {.request_restart = [&] { ++restarts; }});
  // Points the updater at the temporary folder, away from any real program.
  options.updater.install_target = dir / "tellaro-quillon";
  register_platform_plugins(server.plugins(), options);
  server.start();

  httplib::Client client("127.0.0.1", server.port());
  client.set_tcp_nodelay(true);
  // The window is not named in the request: the token from open_window stands for it.
  const auto call = [&](const std::string& encoded_name, const std::string& window) {
    return client.Post(("/ipc/" + encoded_name).c_str(), {{"Authorization", "Bearer " + server.open_window(window)}},
                       "{}", "application/json");
  };

  for (const char* window : {"main", "print"}) {
    // %3A is ':' and %7C is '|', so this is "plugin:station|settings".
    const auto settings = call("plugin%3Astation%7Csettings", window);
    // False when no HTTP answer came at all; reading the status would then be invalid.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 200) << window;
    const auto reply = nlohmann::json::parse(settings->body);
    EXPECT_EQ(reply["cloudUrl"], "https://online.example.test");
    EXPECT_EQ(reply["accountToken"], "tok");
    EXPECT_TRUE(reply["relayUrl"].is_null());
  }

  // The same command set is registered for both windows, but the print window may not look for
  // updates. The error body is a JSON string, hence the quotes inside it.
  const auto refused = call("plugin%3Aupdater%7Ccheck", "print");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "\"Command plugin:updater|check not allowed by ACL\"");

  const auto restarted = call("plugin%3Aprocess%7Crestart", "main");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->status, 200);
  EXPECT_EQ(restarted->body, "null");
  // The answer goes out before the restart is asked for, on the plugin's own thread.
  EXPECT_TRUE(testing::eventually([&] { return restarts > 0; }));
  // The wait ends at the first request; this makes sure that there was exactly one.
  EXPECT_EQ(restarts, 1);
  server.stop();
}

}  // namespace
}  // namespace quillon::platform
