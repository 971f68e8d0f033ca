#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/identity.hpp"
#include "platform/station_settings.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

TEST(StationSettings, FirstReadCreatesAPrivateFileWithDefaults) {
  testing::TempDir dir;
  unsetenv("QUILLON_ONLINE_SERVICES_URL");
  const auto settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.online_services_url, kDefaultOnlineServicesUrl);
  EXPECT_EQ(settings.relay_url, "");
  EXPECT_EQ(settings.clinic_account_token, "");

  struct stat info {};
  ASSERT_EQ(stat((dir / kStationSettingsFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(StationSettings, StoredValuesAndEnvironmentOverrides) {
  testing::TempDir dir;
  std::ofstream(dir / kStationSettingsFileName)
      << R"({"onlineServicesUrl":"https://a.example","relayUrl":"https://r.example","clinicAccountToken":"t"})";
  setenv("QUILLON_RELAY_URL", "http://127.0.0.5:3000", 1);
  const auto settings = load_station_settings(dir.path());
  unsetenv("QUILLON_RELAY_URL");
  EXPECT_EQ(settings.online_services_url, "https://a.example");
  EXPECT_EQ(settings.relay_url, "http://127.0.0.5:3000");
  EXPECT_EQ(settings.clinic_account_token, "t");
}

TEST(StationSettings, ContactDataAndTheUpdateKey) {
  testing::TempDir dir;
  unsetenv("QUILLON_UPDATER_PUBKEY");
  auto settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.support_phone, "");
  EXPECT_EQ(settings.demo_video_url, "");
  EXPECT_EQ(settings.updater_public_key, kUpdaterPublicKey);

  // The key is never taken from the file, only from the environment (tests).
  std::ofstream(dir / kStationSettingsFileName)
      << R"({"supportPhone":"+20 100","demoVideoUrl":"https://v.example/demo","updaterPublicKey":"ZmlsZQ=="})";
  settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.support_phone, "+20 100");
  EXPECT_EQ(settings.demo_video_url, "https://v.example/demo");
  EXPECT_EQ(settings.updater_public_key, kUpdaterPublicKey);
  // The environment replaces it only for the end-to-end tests.
  setenv("QUILLON_UPDATER_PUBKEY", "dGVzdA==", 1);
  unsetenv("QUILLON_TEST_HOOKS");
  EXPECT_EQ(load_station_settings(dir.path()).updater_public_key, kUpdaterPublicKey);
  setenv("QUILLON_TEST_HOOKS", "1", 1);
  settings = load_station_settings(dir.path());
  unsetenv("QUILLON_TEST_HOOKS");
  unsetenv("QUILLON_UPDATER_PUBKEY");
  EXPECT_EQ(settings.updater_public_key, "dGVzdA==");
}

TEST(StationSettings, AFileThatIsNotSettingsIsRefused) {
  testing::TempDir dir;
  std::ofstream(dir / kStationSettingsFileName) << "not json";
  EXPECT_THROW(load_station_settings(dir.path()), Error);
}

TEST(StationSettings, HostOfAnAddress) {
  EXPECT_EQ(url_host("https://services.example/updates"), "services.example");
  EXPECT_EQ(url_host("http://127.0.0.3:8443"), "127.0.0.3:8443");
  EXPECT_EQ(url_host("no scheme"), "");
}

}  // namespace
}  // namespace quillon::platform
