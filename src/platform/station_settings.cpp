#include "platform/station_settings.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/acl.hpp"
#include "platform/identity.hpp"
#include "platform/test_hooks.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::station_settings";

bool has_control_characters(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// An absolute address with a host whose scheme is one of `schemes`.
bool is_address(std::string_view url, std::initializer_list<std::string_view> schemes) {
  const auto normalized = normalize_url(url);
  if (!normalized || url_host(std::string(url)).empty()) return false;
  return std::ranges::any_of(schemes, [&](std::string_view scheme) {
    return normalized->starts_with(scheme) && normalized->substr(scheme.size()).starts_with("://");
  });
}

// The windows reach the online services over https only (see Acl), so anything else could not serve.
bool is_online_services_address(std::string_view url) {
  return is_address(url, {"https"}) && online_services_origin(url_host(std::string(url))).has_value();
}

// Socket.IO starts over http(s) and may upgrade to ws(s).
bool is_relay_address(std::string_view url) { return is_address(url, {"https", "http", "wss", "ws"}); }

bool is_page_address(std::string_view url) { return is_address(url, {"https", "http"}); }

// The token goes into a header and the relay's query, the identifier into the pairing: one line of text.
bool is_plain_text(std::string_view text) { return !has_control_characters(text); }

// One key of the file. A value equal to the default is always taken; any other must pass `valid`.
struct Key {
  std::string_view name;
  std::string StationSettings::*member;
  std::string_view fallback;
  bool (*valid)(std::string_view);
  // What a value must be, for the warning.
  std::string_view expected;
  // Replaces the file's value when set and valid (tests).
  const char* variable = nullptr;
};

const Key kKeys[] = {
    {"onlineServicesUrl", &StationSettings::online_services_url, kDefaultOnlineServicesUrl,
     is_online_services_address, "an https address", "QUILLON_ONLINE_SERVICES_URL"},
    {"relayUrl", &StationSettings::relay_url, "", is_relay_address, "empty or an http(s) or ws(s) address",
     "QUILLON_RELAY_URL"},
    {"clinicAccountToken", &StationSettings::clinic_account_token, "", is_plain_text, "one line of text"},
    {"clinicAccountId", &StationSettings::clinic_account_id, "", is_plain_text, "one line of text"},
    {"supportPhone", &StationSettings::support_phone, "", is_plain_text, "one line of text"},
    {"demoVideoUrl", &StationSettings::demo_video_url, "", is_page_address, "empty or an http(s) address"},
};

bool acceptable(const Key& key, std::string_view value) { return value == key.fallback || key.valid(value); }

StationSettings defaults() {
  StationSettings station{.updater_public_key = std::string(kUpdaterPublicKey)};
  for (const Key& key : kKeys) station.*key.member = std::string(key.fallback);
  return station;
}

// Never a value in a message: some are secrets (the token, the identifier, the addresses).
void warn_about(const fs::path& file, const Key& key, std::string_view problem) {
  logging::warn(kLogTarget, "{}: \"{}\" {}; the default is used", file.string(), key.name, problem);
}

// Writes the defaults, unless another start made the file first.
void write_defaults(const fs::path& file) {
  nlohmann::ordered_json text_of_defaults = nlohmann::ordered_json::object();
  for (const Key& key : kKeys) text_of_defaults[std::string(key.name)] = key.fallback;
  const std::string text = text_of_defaults.dump(2) + "\n";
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

// Renames the file to "<name>.<UTC time>.bad" beside it, private, never over an earlier one.
fs::path put_aside(const fs::path& file) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::string stem = fmt::format("{}.{:%Y-%m-%dT%H-%M-%S}Z", file.filename().string(), now);
  for (int attempt = 0;; ++attempt) {
    const fs::path aside =
        file.parent_path() / (attempt == 0 ? stem + ".bad" : fmt::format("{}-{}.bad", stem, attempt));
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      ::chmod(aside.c_str(), 0600);
      return aside;
    }
    if (errno != EEXIST || attempt >= 100) {
      throw Error(fmt::format("Could not rename {}: {}", file.string(), std::strerror(errno)));
    }
  }
}

// The file's bytes; nothing, with the reason in `problem`, when it is no regular file that can be read.
std::optional<std::string> read_text(const fs::path& file, std::string& problem) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    problem = error ? error.message() : "not a regular file";
    return std::nullopt;
  }
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  if (input.bad()) {
    problem = "read error";
    return std::nullopt;
  }
  return text;
}

// The file's object, or nothing (with a warning) when there is no object to read. A file that
// is not a JSON object is put aside and replaced with the defaults; one that cannot be read is
// left as it is.
std::optional<nlohmann::json> read_file(const fs::path& file) {
  std::string problem;
  const auto text = read_text(file, problem);
  if (!text) {
    logging::warn(kLogTarget, "{} could not be read ({}); the defaults are used", file.string(), problem);
    return std::nullopt;
  }
  auto settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_discarded() && settings.is_object()) return settings;
  try {
    const fs::path aside = put_aside(file);
    write_defaults(file);
    logging::warn(kLogTarget, "{} is not a JSON object of settings: kept as {}, and a new one written with the defaults",
                  file.string(), aside.filename().string());
  } catch (const Error& failure) {
    logging::warn(kLogTarget, "{} is not a JSON object of settings, and was not replaced ({}); the defaults are used",
                  file.string(), failure.what());
  }
  return std::nullopt;
}

// A key left out keeps its default without a word: a file may hold only what the clinic sets.
void take_from_file(StationSettings& station, const fs::path& file, const nlohmann::json& settings) {
  for (const Key& key : kKeys) {
    const auto found = settings.find(std::string(key.name));
    if (found == settings.end()) continue;
    if (!found->is_string()) {
      warn_about(file, key, "is not a text");
    } else if (const auto& value = found->get_ref<const std::string&>(); !acceptable(key, value)) {
      warn_about(file, key, value.empty() ? "is empty" : fmt::format("is not {}", key.expected));
    } else {
      station.*key.member = value;
    }
  }
  for (const auto& [name, value] : settings.items()) {
    if (std::ranges::none_of(kKeys, [&](const Key& key) { return key.name == name; })) {
      // Quoted as JSON, so that a control character in a hand-written key cannot forge a log line.
      logging::warn(kLogTarget, "{}: {} is not a station setting; it is ignored", file.string(),
                    nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
}

void take_from_environment(StationSettings& station) {
  for (const Key& key : kKeys) {
    const char* value = key.variable ? std::getenv(key.variable) : nullptr;
    if (!value) continue;
    if (acceptable(key, value)) {
      station.*key.member = value;
    } else {
      logging::warn(kLogTarget, "{} is not {}; it is ignored", key.variable, key.expected);
    }
  }
}

}  // namespace

StationSettings load_station_settings(const fs::path& app_dir) {
  const fs::path file = app_dir / kStationSettingsFileName;
  StationSettings station = defaults();
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) {
    fs::create_directories(app_dir);
    write_defaults(file);
  } else if (const auto settings = read_file(file)) {
    take_from_file(station, file, *settings);
  }
  take_from_environment(station);
  // The update key stays the built-in one outside the end-to-end tests.
  if (const char* key = std::getenv("QUILLON_UPDATER_PUBKEY"); key && test_hooks_from_environment()) {
    station.updater_public_key = key;
  }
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
