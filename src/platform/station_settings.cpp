#include "platform/station_settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/identity.hpp"
#include "platform/interface_server.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

void write_defaults(const fs::path& file) {
  const nlohmann::json defaults = {
      {"onlineServicesUrl", kDefaultOnlineServicesUrl},
      {"relayUrl", ""},
      {"clinicAccountToken", ""},
      {"clinicAccountId", ""},
      {"supportPhone", ""},
      {"demoVideoUrl", ""},
  };
  const std::string text = defaults.dump(2) + "\n";
  // O_EXCL: two first starts at once must not interleave their writes.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw Error(fmt::format("Could not create {}: {}", file.string(), std::strerror(errno)));
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) throw Error(fmt::format("Could not write {}", file.string()));
}

std::string text_member(const nlohmann::json& settings, const char* key) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void override_from_environment(std::string& value, const char* variable) {
  if (const char* text = std::getenv(variable)) value = text;
}

}  // namespace

StationSettings load_station_settings(const fs::path& app_dir) {
  const fs::path file = app_dir / kStationSettingsFileName;
  if (!fs::exists(file)) {
    fs::create_directories(app_dir);
    write_defaults(file);
  }
  std::ifstream input(file);
  std::stringstream text;
  text << input.rdbuf();
  const auto settings = nlohmann::json::parse(text.str(), nullptr, false);
  if (!input || settings.is_discarded() || !settings.is_object()) {
    throw Error(fmt::format("{} is not a settings file", file.string()));
  }
  StationSettings station{
      .online_services_url = text_member(settings, "onlineServicesUrl"),
      .relay_url = text_member(settings, "relayUrl"),
      .clinic_account_token = text_member(settings, "clinicAccountToken"),
      .clinic_account_id = text_member(settings, "clinicAccountId"),
      .support_phone = text_member(settings, "supportPhone"),
      .demo_video_url = text_member(settings, "demoVideoUrl"),
      .updater_public_key = std::string(kUpdaterPublicKey),
  };
  override_from_environment(station.online_services_url, "QUILLON_ONLINE_SERVICES_URL");
  override_from_environment(station.relay_url, "QUILLON_RELAY_URL");
  // The update key stays the built-in one outside the end-to-end tests.
  if (test_hooks_from_environment()) override_from_environment(station.updater_public_key, "QUILLON_UPDATER_PUBKEY");
  return station;
}

std::string url_host(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  const auto host_start = scheme_end + 3;
  const auto host_end = url.find_first_of("/?#", host_start);
  return url.substr(host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
}

}  // namespace quillon::platform
