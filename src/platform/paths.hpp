#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon::platform {

// The user's local application-data folder: $XDG_DATA_HOME when it holds an absolute path, else
// ~/.local/share. Throws quillon::Error when no home folder is known.
std::filesystem::path local_app_data_dir();
// local_app_data_dir() joined with the application identifier. Nothing is created.
std::filesystem::path app_dir();
// app_dir()/logs, where the log files are kept.
std::filesystem::path log_dir();
// The user's desktop folder: $XDG_DESKTOP_DIR when it holds an absolute path; else the folder that
// the desktop records as XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when that
// variable is unset or relative), where a translated desktop names its own; else ~/Desktop.
std::filesystem::path desktop_dir();
// The folder of the instance lock and socket: one that only this user can enter (a real folder,
// not a link, owned by the user, mode 0700; created so when missing). Tried in order:
// $XDG_RUNTIME_DIR, <$TMPDIR or /tmp>/com.tellaro.quillon-<uid>, and last app_dir()/runtime,
// which another local user cannot take first. The first two are skipped when not private,
// since another user may have made them.
struct RuntimeDirChoice {
  std::filesystem::path folder;       // empty when no candidate was private
  std::vector<std::string> refused;   // "<folder>: <why>", one for each candidate passed over

  // The folder; throws quillon::Error naming the refusals when there is none.
  const std::filesystem::path& required() const;
};
RuntimeDirChoice choose_runtime_dir();
// choose_runtime_dir().required().
std::filesystem::path runtime_dir();

struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};

  // Four decimal numbers joined by ".".
  std::string dotted() const;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

// Strict dotted-decimal form: four numbers 0-255, no leading zeros, nothing else.
std::optional<Ipv4Address> parse_ipv4(std::string_view text);

enum class AddressLookupFailureKind { NotFound, System };

struct AddressLookupFailure {
  AddressLookupFailureKind kind = AddressLookupFailureKind::NotFound;
  // The system's text for a System failure; callers drop it, nothing shows or logs it.
  std::string message;
};

using LocalIpv4Lookup = std::variant<Ipv4Address, AddressLookupFailure>;

// This station's IPv4 address on the clinic network: the first IPv4 address, in the order the
// system lists interface addresses, of an interface that carries a default route. The
// environment variable QUILLON_LOCAL_IP, when set, replaces the lookup (tests): an address in
// dotted form is returned as it is, anything else (the empty text too) gives NotFound.
LocalIpv4Lookup get_local_ipv4();

namespace detail {

// Why `folder` is not a runtime folder private to `uid` (after making it, 0700, when missing), or
// nothing when it is.
std::optional<std::string> refuse_runtime_folder(const std::filesystem::path& folder, uid_t uid);
// The first private candidate, with the reasons for those passed over before it.
RuntimeDirChoice pick_runtime_dir(const std::vector<std::filesystem::path>& candidates, uid_t uid);

struct InterfaceIpv4 {
  std::string interface_name;
  Ipv4Address address;
};

// The desktop folder that a user-dirs.dirs text records: the last well-formed
// XDG_DESKTOP_DIR="$HOME/…" or XDG_DESKTOP_DIR="/…" line, with shell backslash escapes undone and
// trailing "/" dropped; nothing when no line is well formed.
std::optional<std::filesystem::path> desktop_dir_from_user_dirs(std::string_view text,
                                                                const std::filesystem::path& home);

// The choice made by get_local_ipv4, apart from the system calls: `route_table` is the text of
// /proc/net/route, `addresses` the IPv4 addresses of the interfaces in the system's order.
LocalIpv4Lookup pick_local_ipv4(std::string_view route_table, const std::vector<InterfaceIpv4>& addresses);

}  // namespace detail

}  // namespace quillon::platform
