#pragma once

#include <filesystem>
#include <string>

namespace quillon::platform {

// Settings of this station that are not the doctor's: where the maker's online services are, and
// the clinic account. Kept in appDir/station-settings.json, outside main/ so that a backup never
// carries the token; the file is created with defaults and mode 0600.
struct StationSettings {
  // Base address of the cloud API and the update server (https).
  std::string online_services_url;
  // Address of the relay (Socket.IO); empty: no relay.
  std::string relay_url;
  std::string clinic_account_token;
  std::string clinic_account_id;
  // The maker's contact data shown on the help page; empty: none.
  std::string support_phone;
  std::string demo_video_url;
  // Base64 of the minisign public-key file that update packages must verify against. Always the
  // built-in key, except where QUILLON_UPDATER_PUBKEY replaces it with QUILLON_TEST_HOOKS=1 (end-to-end
  // tests); never read from the file.
  std::string updater_public_key;
};

inline constexpr const char* kStationSettingsFileName = "station-settings.json";
inline constexpr const char* kDefaultOnlineServicesUrl = "https://services.tellaro.app";

// Reads the file (creating it with defaults when missing); the environment variables
// QUILLON_ONLINE_SERVICES_URL and QUILLON_RELAY_URL override the addresses, and
// QUILLON_UPDATER_PUBKEY the update key when QUILLON_TEST_HOOKS is "1" (end-to-end tests).
// Whatever the file holds, the program can start with the result: a key that is missing takes its
// default silently; one of another type than text or not valid (onlineServicesUrl empty or no https
// address, an address that is none, a text with control characters) takes its default with one
// warning naming the file and the key, never the value. A key that is no setting is named in one
// warning and ignored (a misspelt one would otherwise be lost without a word). A file that is not
// a JSON object is renamed to "station-settings.json.<UTC time>.bad" (mode 0600) and a default one
// written in its place.
// Throws only when a missing file cannot be created.
StationSettings load_station_settings(const std::filesystem::path& app_dir);

// "host" or "host:port" of an http(s) address; empty when it has none.
std::string url_host(const std::string& url);

}  // namespace quillon::platform
