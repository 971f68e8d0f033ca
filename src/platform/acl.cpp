/*
 * Decides which plugin commands a window may call and which paths and URLs a command may touch.
 * Each query on Acl looks the command key up in one constant table and refuses a key that is not
 * listed. Paths are resolved to their physical location and compared with the application folder
 * part by part; URLs are brought to one spelling and then matched against wildcard patterns. The
 * checks are separate: allows() sees no path or URL, and path_in_scope() and url_in_scope() see no
 * window, so a caller that needs both answers must ask both.
 */
#include "platform/acl.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <system_error>

#include <fmt/format.h>


namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

enum class Windows { MainAndPrint, MainOnly };
// Selects which scope query can succeed for a command. None does not mean unrestricted:
// path_in_scope() then returns nothing, and url_in_scope() accepts only what the opener's own
// patterns allow.
enum class CommandScope { None, AppFolder, OnlineServices };

struct Grant {
  std::string_view key;
  Windows windows;
  CommandScope scope;
};

// A command missing here is refused for every window, so a new plugin command needs a row before
// it can be called. Keys are compared exactly, including case, and the order of the rows does not
// matter as long as each key appears once.
constexpr auto kGrants = std::to_array<Grant>({
    {"plugin:app|bundle_type", Windows::MainAndPrint, CommandScope::None},
    {"plugin:app|framework_version", Windows::MainAndPrint, CommandScope::None},
    {"plugin:app|identifier", Windows::MainAndPrint, CommandScope::None},
    {"plugin:app|name", Windows::MainAndPrint, CommandScope::None},
    {"plugin:app|version", Windows::MainAndPrint, CommandScope::None},
    {"plugin:deep-link|get_current", Windows::MainAndPrint, CommandScope::None},
    {"plugin:dialog|ask", Windows::MainAndPrint, CommandScope::None},
    {"plugin:dialog|confirm", Windows::MainAndPrint, CommandScope::None},
    {"plugin:dialog|message", Windows::MainAndPrint, CommandScope::None},
    {"plugin:dialog|open", Windows::MainAndPrint, CommandScope::None},
    {"plugin:dialog|save", Windows::MainAndPrint, CommandScope::None},
    {"plugin:event|listen", Windows::MainAndPrint, CommandScope::None},
    {"plugin:event|unlisten", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|exists", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|mkdir", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|open", Windows::MainAndPrint, CommandScope::AppFolder},
    {"plugin:fs|read_dir", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|read_file", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|read_text_file", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|read_text_file_lines", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|read_text_file_lines_next", Windows::MainAndPrint, CommandScope::None},
    {"plugin:fs|write", Windows::MainAndPrint, CommandScope::AppFolder},
    {"plugin:fs|write_file", Windows::MainAndPrint, CommandScope::AppFolder},
    {"plugin:http|fetch", Windows::MainAndPrint, CommandScope::OnlineServices},
    {"plugin:http|fetch_cancel", Windows::MainAndPrint, CommandScope::OnlineServices},
    {"plugin:http|fetch_read_body", Windows::MainAndPrint, CommandScope::OnlineServices},
    {"plugin:http|fetch_send", Windows::MainAndPrint, CommandScope::OnlineServices},
    {"plugin:log|log", Windows::MainAndPrint, CommandScope::None},
    {"plugin:opener|open_path", Windows::MainAndPrint, CommandScope::AppFolder},
    {"plugin:opener|open_url", Windows::MainAndPrint, CommandScope::None},
    {"plugin:opener|reveal_item_in_dir", Windows::MainAndPrint, CommandScope::None},
    {"plugin:process|exit", Windows::MainAndPrint, CommandScope::None},
    {"plugin:process|restart", Windows::MainAndPrint, CommandScope::None},
    {"plugin:shell|open", Windows::MainAndPrint, CommandScope::None},
    // The station's online-services addresses and account, which every window's start-up reads.
    {"plugin:station|settings", Windows::MainAndPrint, CommandScope::None},
    {"plugin:updater|check", Windows::MainOnly, CommandScope::None},
    {"plugin:updater|download", Windows::MainOnly, CommandScope::None},
    {"plugin:updater|download_and_install", Windows::MainOnly, CommandScope::None},
    {"plugin:updater|install", Windows::MainOnly, CommandScope::None},
    {"plugin:webview|create_webview_window", Windows::MainAndPrint, CommandScope::None},
    {"plugin:webview|print", Windows::MainAndPrint, CommandScope::None},
    {"plugin:window|close", Windows::MainAndPrint, CommandScope::None},
});

// Applied to every command of the opener, besides a command's own scope.
constexpr auto kOpenerUrlScope = std::to_array<std::string_view>({"mailto:*", "tel:*", "http://*", "https://*"});

// The development server of the interface.
constexpr std::string_view kDevelopmentServerScope = "http://localhost:3000/**";

// The pointer refers to the constant table, so it stays valid and nobody frees it.
const Grant* find_grant(std::string_view key) {
  const auto found = std::ranges::find(kGrants, key, &Grant::key);
  return found == kGrants.end() ? nullptr : &*found;
}

// Gives "fs" for "plugin:fs|open" and an empty view for a key without the prefix. Without a '|',
// find() returns npos and the whole remainder is taken. The result is a view into `key` and must
// not outlive it.
std::string_view plugin_of(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return {};
  key.remove_prefix(kPrefix.size());
  return key.substr(0, key.find('|'));
}

std::string lower(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::ranges::transform(result, result.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Symlinks resolved one component at a time, so that a link whose target does not exist yet
// (where a write would create a file) is followed too.
std::optional<fs::path> resolve_physical(const fs::path& path, int& links_left) {
  // `current` holds only components that are already resolved, which is why ".." below can simply
  // take the parent: it leaves the folder a link led to, not the one that contains the link. At
  // the root, the parent is the root itself.
  fs::path current = path.root_path();
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    std::error_code error;
    const auto status = fs::symlink_status(next, error);
    // A missing component is no failure, since the path may name a file yet to be created. Other
    // errors, such as a folder that may not be searched, leave the real location unknown and end
    // the resolution.
    if (error && status.type() != fs::file_type::not_found) return std::nullopt;
    if (status.type() == fs::file_type::symlink) {
      // The budget is shared by reference through the recursion, so links that point at each other
      // run it down instead of recursing without end. Starting from 40, the 40th link brings it to
      // 0 and is followed; the 41st is refused.
      if (--links_left < 0) return std::nullopt;
      const fs::path target = fs::read_symlink(next, error);
      if (error) return std::nullopt;
      // A relative target is counted from the folder that holds the link. The target is walked
      // from its root again because it may contain links and ".." of its own.
      auto resolved = resolve_physical(target.is_absolute() ? target : current / target, links_left);
      if (!resolved) return std::nullopt;
      current = std::move(*resolved);
      continue;
    }
    current = std::move(next);
  }
  return current;
}

std::optional<fs::path> real_path(const fs::path& path) {
  int links_left = 40;
  return resolve_physical(path, links_left);
}

bool url_allowed(std::span<const std::string_view> patterns, std::string_view normalized) {
  return std::ranges::any_of(patterns, [&](std::string_view pattern) { return glob_match(pattern, normalized); });
}

}  // namespace

std::string not_allowed_by_acl(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

std::optional<fs::path> path_inside(const fs::path& folder, std::string_view path) {
  // An embedded NUL is refused because system calls would stop reading the path there, and the
  // path checked would differ from the path opened.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path candidate(path);
  if (!candidate.is_absolute()) return std::nullopt;
  std::error_code error;
  // The folder may be given relative to the working directory, whereas the candidate must already
  // be absolute.
  const fs::path base = fs::absolute(folder, error);
  if (error) return std::nullopt;
  const auto root = real_path(base);
  const auto resolved = real_path(candidate);
  if (!root || !resolved) return std::nullopt;
  // Comparing whole components keeps siblings with a common prefix apart: with the root /srv/app,
  // /srv/application/x fails at "application" against "app", although the text starts the same.
  // /srv/app/../x has already become /srv/x and fails too.
  auto inner = resolved->begin();
  for (const auto& part : *root) {
    if (part.empty()) continue;
    if (inner == resolved->end() || *inner != part) return std::nullopt;
    ++inner;
  }
  // All parts of the root matched and nothing is left, so the candidate is the folder itself,
  // which does not count as inside.
  if (inner == resolved->end()) return std::nullopt;
  return resolved;
}

std::optional<std::string> normalize_url(std::string_view url) {
  if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; })) {
    return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::ranges::all_of(scheme, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) {
    // Only http and https must have "//"; other schemes, such as "mailto:a@b", keep the text after
    // the colon unchanged.
    if (scheme == "http" || scheme == "https") return std::nullopt;
    return scheme + ":" + std::string(rest);
  }
  rest.remove_prefix(2);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the user info, so the host is what follows it. The user info stays in the
  // result, and a pattern that begins with scheme and host therefore does not match a URL that
  // carries one.
  const auto at = authority.rfind('@');
  const std::string_view user_info =
      at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  std::string host = lower(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (host.empty()) return std::nullopt;
  if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443"))) {
    host.erase(host.rfind(':'));
  }
  std::string normalized = scheme + "://" + std::string(user_info) + host;
  if ((scheme == "http" || scheme == "https") && !tail.starts_with('/')) normalized += '/';
  normalized += tail;
  return normalized;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Classic wildcard matching with one backtrack point: the last star seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching restarts behind it. With
      // "a*bc" and "abbc", the star first takes nothing and 'c' fails against the second 'b'; it
      // then takes the first 'b', and "bc" matches the rest. Earlier stars need no retry, as the
      // latest one can absorb whatever they could.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The characters refused here would add a path, query, fragment or user info to the origin, or,
// for '*', act as a wildcard once the constructor turns the origin into a pattern.
std::optional<std::string> online_services_origin(std::string_view host) {
  if (host.empty() || std::ranges::any_of(host, [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == '*';
      })) {
    return std::nullopt;
  }
  return normalize_url("https://" + std::string(host));
}

Acl::Acl(fs::path app_dir, std::string_view online_services_host) : app_dir_(std::move(app_dir)) {
  online_services_scope_ = {std::string(kDevelopmentServerScope)};
  // The normalized origin ends with the "/" of its empty path.
  if (const auto origin = online_services_origin(online_services_host)) online_services_scope_.push_back(*origin + "**");
}

bool Acl::allows(std::string_view key, std::string_view window_label) const {
  const Grant* grant = find_grant(key);
  if (!grant) return false;
  if (window_label == kMainWindow) return true;
  // A window label other than the two known ones gets no command at all, and the print window is
  // refused the updater commands.
  return window_label == kPrintWindow && grant->windows == Windows::MainAndPrint;
}

std::optional<fs::path> Acl::path_in_scope(std::string_view key, std::string_view path) const {
  const Grant* grant = find_grant(key);
  // Being callable is not enough: plugin:fs|read_file is granted to both windows but has no
  // AppFolder scope, so it gets no path here.
  if (!grant || grant->scope != CommandScope::AppFolder) return std::nullopt;
  return path_inside(app_dir_, path);
}

bool Acl::url_in_scope(std::string_view key, std::string_view url) const {
  const Grant* grant = find_grant(key);
  if (!grant) return false;
  const auto normalized = normalize_url(url);
  if (!normalized) return false;
  if (grant->scope == CommandScope::OnlineServices) {
    // url_allowed() takes string views, so the stored strings are viewed rather than copied; the
    // views live only for this call.
    std::vector<std::string_view> patterns(online_services_scope_.begin(), online_services_scope_.end());
    if (url_allowed(patterns, *normalized)) return true;
  }
  // The opener's patterns depend on the plugin name, not on the row's scope, so they apply to
  // plugin:opener|open_url but not to plugin:shell|open.
  return plugin_of(key) == "opener" && url_allowed(kOpenerUrlScope, *normalized);
}

}  // namespace quillon::platform
