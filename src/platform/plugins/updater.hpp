#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/identity.hpp"
#include "platform/plugins.hpp"
#include "platform/plugins/transfer.hpp"
#include "platform/station_settings.hpp"

namespace quillon::platform {

struct UpdaterOptions {
  // Address of the update manifest, with "{{target}}", "{{arch}}" and "{{current_version}}"
  // (also percent-encoded) to fill in. Empty: no update server.
  std::string endpoint;
  // Base64 of the minisign public-key file that packages must verify against.
  std::string public_key = std::string(kUpdaterPublicKey);
  // The program file that an installed update replaces.
  std::filesystem::path install_target;
  std::string current_version = std::string(kProductVersion);
  std::string target = "linux";
  std::string arch = "x86_64";
  TransferLimits check_limits{.total_timeout = std::chrono::seconds(30), .max_body_bytes = std::size_t{1} << 20};
  TransferLimits download_limits{.total_timeout = std::chrono::minutes(15),
                                 .low_speed_bytes = 1024,
                                 .low_speed_time = std::chrono::seconds(60),
                                 .max_body_bytes = std::size_t{256} << 20};
};

// The running program's updater: the endpoint under the station's online-services address, the
// station's update key, and the running program as the install target (QUILLON_UPDATER_TARGET in
// its place when QUILLON_TEST_HOOKS is "1", so that tests of the real program never overwrite it).
UpdaterOptions updater_options(const StationSettings& station);

// The endpoint template with its placeholders filled in, as written or percent-encoded.
std::string fill_update_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                 std::string_view current_version);

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped

  // Precedence as semantic versioning defines it.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// "MAJOR.MINOR.PATCH[-prerelease][+build]", a leading "v" allowed; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The program inside an update package: the package itself, or (for a .tar.gz) its regular file
// named `program_name`, or its only regular file. It must be a Linux (ELF) program. Throws
// quillon::Error otherwise.
std::string program_from_package(std::string_view package, std::string_view program_name);

// Replaces `target` in one step: the new contents are written beside it, synced and renamed over
// it, keeping its permissions (0755 for a new file). When anything fails the old file is left
// as it was and the partial file removed. Throws quillon::Error.
void replace_file_atomically(const std::filesystem::path& target, std::string_view contents);

// Checks for, downloads and installs updates of the program. One instance per process; calls may
// come from several threads.
class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // The interface's update offer ({rid, available, version, currentVersion, date, body, rawJson})
  // when the server offers a newer version, else null. Throws quillon::Error when the server
  // cannot be asked or its manifest is unusable.
  nlohmann::json check();

  // Downloads the offer `rid`, verifies its signature and installs it. Nothing is replaced
  // unless the signature verifies. Throws quillon::Error with the reason.
  void download_and_install(std::int64_t rid);

 private:
  struct Offer {
    std::string version;
    std::string url;
    std::string signature;
  };

  UpdaterOptions options_;
  std::mutex mutex_;
  std::map<std::int64_t, Offer> offers_;
  std::int64_t next_rid_ = 1;
  std::atomic<bool> installing_{false};
};

// "plugin:updater|check" and "plugin:updater|download_and_install" ({rid}).
void register_updater_plugin(PluginRegistry& registry, std::shared_ptr<Updater> updater);

}  // namespace quillon::platform
