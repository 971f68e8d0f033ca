/*
 * Works out, for the current user, the data, log, desktop and runtime folders and the machine's
 * own IPv4 address, from environment variables first and the system's records after that. The
 * functions in detail judge text and lists handed to them, while the callers outside gather that
 * input from the environment, the password database and /proc. Most lookups only compute a path,
 * but choosing a runtime folder also creates it on disk and checks its owner and mode. An unknown
 * home folder or a missing runtime folder is thrown as Error, whereas a failed address lookup
 * comes back as a value.
 */
#include "platform/paths.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "platform/identity.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

// An environment value that names an absolute path; relative values are ignored as the XDG
// base-directory rules ask.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  // Unset and empty count as the same, so a caller falls back in both cases.
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Asks the password database only when HOME gives no absolute path, and throws when neither source
// has one.
std::filesystem::path home_dir() {
  if (auto home = absolute_env_path("HOME")) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, which would become a huge size if cast
  // unchecked.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also yields 0 here, with found left null, so both must be checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    // The text lives in buffer; the returned path copies it before buffer is destroyed.
    return found->pw_dir;
  }
  throw Error("The home folder of the user is not known (HOME is not set)");
}

std::string system_message(int error_number) { return std::strerror(error_number); }

}  // namespace

std::filesystem::path local_app_data_dir() {
  if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return *data_home;
  return home_dir() / ".local" / "share";
}

std::filesystem::path app_dir() { return local_app_data_dir() / std::string(kAppIdentifier); }

std::filesystem::path log_dir() { return app_dir() / "logs"; }

namespace detail {

// Reads lines such as XDG_DESKTOP_DIR="$HOME/Bureau": with home /home/ana, the value shrinks to
// "/Bureau", then "Bureau", and the result is /home/ana/Bureau. A line of any other form is
// skipped, and the result is empty when none fits.
std::optional<std::filesystem::path> desktop_dir_from_user_dirs(std::string_view text,
                                                                const std::filesystem::path& home) {
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
  constexpr std::string_view kHome = "$HOME";
  const auto skip_blanks = [](std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  };
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    skip_blanks(line);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    skip_blanks(line);
    // Also turns away longer names that merely begin with the key, since another letter follows
    // instead of the equals sign.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks(line);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    // Searching from the end keeps escaped quotes inside the value. The opening quote is already
    // removed, so a line with only that one finds nothing and is skipped.
    const std::size_t closing = line.rfind('"');
    if (closing == std::string_view::npos) continue;
    std::string_view value = line.substr(0, closing);

    std::filesystem::path base;
    if (value.starts_with(kHome)) {
      value.remove_prefix(kHome.size());
      // "$HOMEWORK" names another variable, not the home folder.
      if (!value.empty() && value.front() != '/') continue;
      base = home;
    } else if (!value.starts_with('/')) {
      continue;
    }
    // The file is written for the shell: a backslash keeps the next character as it is.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash at the very end has nothing to protect and is kept as a character.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    while (unescaped.size() > 1 && unescaped.back() == '/') unescaped.pop_back();
    // The leading slash has to go because joining a path with an absolute one discards the left
    // side: /home/ana joined with /Bureau would be just /Bureau.
    const std::string_view relative = std::string_view(unescaped).substr(unescaped.starts_with('/') ? 1 : 0);
    std::filesystem::path folder = base.empty() ? std::filesystem::path("/") / relative : base / relative;
    // "$HOME/" leaves a trailing separator; the folder is the home folder itself.
    if (!folder.has_filename()) folder = folder.parent_path();
    // A later line wins, as when the shell reads the file.
    found = folder;
  }
  return found;
}

}  // namespace detail

std::filesystem::path desktop_dir() {
  // The environment wins over the record file, and Desktop under the home folder is the last
  // resort. Whether the folder exists is not checked.
  if (auto desktop = absolute_env_path("XDG_DESKTOP_DIR")) return *desktop;
  const std::filesystem::path home = home_dir();
  // The desktop's own record of the user's folders, where a translated desktop names its folder.
  const std::filesystem::path config = absolute_env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  if (std::ifstream file{config / "user-dirs.dirs"}) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto desktop = detail::desktop_dir_from_user_dirs(text.str(), home)) return *desktop;
  }
  return home / "Desktop";
}

namespace detail {

// Returns the reason for refusal, or nothing when the folder may be used. Only the last path
// component is created, so the parent must exist.
std::optional<std::string> refuse_runtime_folder(const std::filesystem::path& folder, uid_t uid) {
  // An existing name is not yet an error: the checks below decide whether what stands there is
  // acceptable.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fmt::format("it cannot be created: {}", system_message(errno));
  }
  // lstat: a link is refused whatever it points to, since its owner chooses where it leads.
  struct stat info{};
  if (lstat(folder.c_str(), &info) != 0) return fmt::format("it cannot be inspected: {}", system_message(errno));
  if (S_ISLNK(info.st_mode)) return std::string("it is a link");
  if (!S_ISDIR(info.st_mode)) return std::string("it is not a folder");
  if (info.st_uid != uid) return fmt::format("it belongs to the user {}", info.st_uid);
  // Existing folders are not repaired, only judged: one with mode 755 is refused. Bits above 0777,
  // such as setgid, are not compared.
  if ((info.st_mode & 0777) != 0700) return fmt::format("its mode is {:o}, not 700", info.st_mode & 0777);
  return std::nullopt;
}

// The first acceptable candidate wins and later ones are never created. Refusals met on the way
// are kept even on success; an empty folder means that all were refused.
RuntimeDirChoice pick_runtime_dir(const std::vector<std::filesystem::path>& candidates, uid_t uid) {
  RuntimeDirChoice choice;
  for (const auto& candidate : candidates) {
    if (auto reason = refuse_runtime_folder(candidate, uid)) {
      choice.refused.push_back(fmt::format("{}: {}", candidate.string(), *reason));
      continue;
    }
    choice.folder = candidate;
    return choice;
  }
  return choice;
}

}  // namespace detail

RuntimeDirChoice choose_runtime_dir() {
  const uid_t uid = getuid();
  std::vector<std::filesystem::path> candidates;
  if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR")) candidates.push_back(*runtime);
  // Short enough for a socket path, but anyone can create names there first.
  const std::filesystem::path shared = absolute_env_path("TMPDIR").value_or("/tmp");
  // The user number in the name keeps users who share this folder apart.
  candidates.push_back(shared / fmt::format("{}-{}", kAppIdentifier, uid));
  RuntimeDirChoice choice = detail::pick_runtime_dir(candidates, uid);
  if (!choice.folder.empty()) return choice;
  // Only this user can create names in the application folder, so this one cannot be taken.
  const std::filesystem::path own = app_dir();
  // A failure here needs no handling, because creating the runtime folder below then fails too and
  // records its reason.
  std::error_code ignored;
  std::filesystem::create_directories(own, ignored);
  RuntimeDirChoice last = detail::pick_runtime_dir({own / "runtime"}, uid);
  choice.folder = last.folder;
  // Appending keeps the reasons in the order in which the folders were tried.
  choice.refused.insert(choice.refused.end(), last.refused.begin(), last.refused.end());
  return choice;
}

// The returned reference points into this object, so it must not outlive it.
const std::filesystem::path& RuntimeDirChoice::required() const {
  if (folder.empty()) {
    std::string reasons;
    for (const auto& reason : refused) reasons += "; " + reason;
    throw Error(fmt::format("No private runtime folder could be made{}", reasons));
  }
  return folder;
}

std::filesystem::path runtime_dir() { return choose_runtime_dir().required(); }

std::string Ipv4Address::dotted() const {
  return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

// Accepts exactly four decimal parts with nothing before, between or after them but the dots.
std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
  Ipv4Address address;
  std::size_t position = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.') return std::nullopt;
      ++position;
    }
    const std::size_t start = position;
    unsigned value = 0;
    // Stopping after three digits keeps value at 999 or less. A fourth digit stays unread and
    // fails the check for a dot or for the end of the text.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[position] - '0');
      ++position;
    }
    const std::size_t digits = position - start;
    // A lone "0" is fine, but "010" is refused, since some readers take a leading zero as octal.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address.octets[part] = static_cast<std::uint8_t>(value);
  }
  if (position != text.size()) return std::nullopt;
  return address;
}

namespace detail {

// The order of addresses decides among several interfaces with a default route; route metrics play
// no part. With the rows "eth0 00000000" and "wlan0 0000A8C0", only an address of eth0 can be
// returned.
LocalIpv4Lookup pick_local_ipv4(std::string_view route_table, const std::vector<InterfaceIpv4>& addresses) {
  std::set<std::string, std::less<>> default_route_interfaces;
  std::istringstream lines{std::string(route_table)};
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string interface_name;
    std::string destination;
    if (!(fields >> interface_name >> destination)) continue;
    // Only the destination decides, as 0.0.0.0 in any spelling of the hexadecimal field.
    if (destination.find_first_not_of('0') == std::string::npos) default_route_interfaces.insert(interface_name);
  }
  for (const auto& entry : addresses) {
    if (default_route_interfaces.contains(entry.interface_name)) return entry.address;
  }
  return AddressLookupFailure{AddressLookupFailureKind::NotFound, {}};
}

}  // namespace detail

LocalIpv4Lookup get_local_ipv4() {
  // Once set, the variable replaces detection entirely: an empty or malformed value gives NotFound
  // instead of falling through to the routing table.
  if (const char* override_text = std::getenv("QUILLON_LOCAL_IP")) {
    if (auto address = parse_ipv4(override_text)) return *address;
    return AddressLookupFailure{AddressLookupFailureKind::NotFound, {}};
  }

  std::ifstream route_file("/proc/net/route");
  if (!route_file) {
    return AddressLookupFailure{AddressLookupFailureKind::System,
                                fmt::format("Could not read the routing table: {}", system_message(errno))};
  }
  std::ostringstream route_table;
  route_table << route_file.rdbuf();

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return AddressLookupFailure{AddressLookupFailureKind::System, system_message(errno)};
  }
  // Takes ownership only after getifaddrs succeeded, and frees the list on every way out,
  // including an exception.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, &freeifaddrs);
  std::vector<detail::InterfaceIpv4> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, and one with several addresses appears once
    // for each.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) continue;
    sockaddr_in socket_address{};
    std::memcpy(&socket_address, entry->ifa_addr, sizeof socket_address);
    Ipv4Address address;
    // The address is stored in network byte order, so its bytes are already the octets from left
    // to right and must not be swapped.
    std::memcpy(address.octets.data(), &socket_address.sin_addr.s_addr, 4);
    addresses.push_back({entry->ifa_name, address});
  }
  return detail::pick_local_ipv4(route_table.str(), addresses);
}

}  // namespace quillon::platform
