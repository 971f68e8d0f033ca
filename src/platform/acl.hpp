#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPrintWindow = "print";

// The refusal of a plugin command that the calling window was not granted.
std::string not_allowed_by_acl(std::string_view key);

// Where `path` really leads (symlinks followed, "." and ".." applied to the real folders), when
// that lies strictly below `folder`, itself resolved the same way. Nothing for a relative path
// or one that ends up elsewhere. Parts that do not exist yet are taken as written.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view path);

// `url` with its scheme and host in lower case, a default port dropped and an empty http(s)
// path written "/". Nothing for a text that is no absolute URL or holds blanks, control
// characters or backslashes.
std::optional<std::string> normalize_url(std::string_view url);

// Glob match of a URL scope pattern: "*" and "**" match any run of characters, everything else
// matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The https origin ("https://host[:port]/") of the online services at `host` ("host" or
// "host:port"); nothing when `host` is empty or holds more than a host and a port.
std::optional<std::string> online_services_origin(std::string_view host);

// The built-in permission list of the windows: which plugin command ("plugin:<name>|<cmd>") each
// window may call, and the files and URLs each command may touch. Fixed for the life of the
// process; the program's own commands are not subject to it.
class Acl {
 public:
  // `app_dir` is the application's folder; `online_services_host` is the host (optionally with
  // a port) of the maker's online services, reachable over HTTPS only. A host that
  // online_services_origin() refuses grants no online address: the windows start without them.
  Acl(std::filesystem::path app_dir, std::string_view online_services_host);

  bool allows(std::string_view key, std::string_view window_label) const;

  // The real path to use when the command `key` may touch `path`, else nothing.
  std::optional<std::filesystem::path> path_in_scope(std::string_view key,
                                                     std::string_view path) const;
  bool url_in_scope(std::string_view key, std::string_view url) const;

  const std::filesystem::path& app_dir() const { return app_dir_; }

 private:
  std::filesystem::path app_dir_;
  std::vector<std::string> online_services_scope_;
};

}  // namespace quillon::platform
