/*
 * Checks what the windows of the application may ask of the platform. An Acl is built from the
 * application folder and the host of the online services, and then answers three separate
 * questions: may this window call this command, does this path lie in the command's scope, and
 * does this URL fit the command's patterns. The answers do not depend on each other, so a command
 * can be allowed while its path or URL is refused. The last test covers the glob matching of
 * patterns by itself.
 */
#include "platform/acl.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/plugins.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

// The .test ending is reserved and belongs to no real host. The URL cases below spell this name
// out, so they have to change together with it.
constexpr std::string_view kOnlineHost = "online.example.test";

// The answer depends on the command and the window together: the updater is for main only, while
// closing a window is open to main and print.
TEST(Acl, GrantsEachWindowOnlyItsCommands) {
  const Acl acl("/nonexistent/app", std::string(kOnlineHost));
  struct Case {
    std::string_view key;
    std::string_view window;
    bool allowed;
  };
  // Keys are compared whole, so one trailing blank is enough to be refused, and so is an empty
  // key. A window name that is not known gets nothing, even for a command that print may call.
  const Case cases[] = {
      {"plugin:updater|check", "print", false},
      {"plugin:updater|check", "main", true},
      {"plugin:updater|download_and_install", "print", false},
      {"plugin:updater|install", "main", true},
      {"plugin:window|close", "print", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|set_title", "print", false},
      {"plugin:webview|create_webview_window", "print", true},
      {"plugin:app|version", "print", true},
      {"plugin:app|version", "other", false},
      {"plugin:event|emit", "main", false},
      {"plugin:path|resolve_directory", "main", false},
      {"plugin:http|fetch", "print", true},
      {"plugin:fs|write_file", "print", true},
      {"plugin:fs|remove", "main", false},
      {"plugin:app|version ", "main", false},
      {"", "main", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acl.allows(c.key, c.window), c.allowed) << c.key << " from " << c.window;
  }
  // The wording is compared exactly, so a change to the message has to be made here too.
  EXPECT_EQ(not_allowed_by_acl("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
}

// Real folders and links are made on disk, because the answer depends on where a path leads and
// not only on how it is written.
TEST(Acl, ConfinesPathsToTheApplicationFolder) {
  testing::TempDir dir;
  const fs::path app = dir / "com.tellaro.quillon";
  fs::create_directories(app / "main" / "assets");
  fs::create_directories(dir / "outside");
  // Its name begins with the whole name of the application folder. A comparison of plain text
  // prefixes would take it for a path inside; a comparison by path component does not.
  fs::create_directories(dir / "com.tellaro.quillon-evil");
  std::ofstream(app / "main" / "assets" / "paper.png") << "png";
  std::ofstream(dir / "outside" / "secret.txt") << "secret";
  fs::create_directory_symlink(dir / "outside", app / "main" / "link-out");
  // The target does not exist, but writing through the link would create it outside the folder. A
  // check that takes a missing target for an ordinary new file would let this through.
  fs::create_symlink(dir / "outside" / "planted.txt", app / "main" / "dangling");
  // A link that stays inside the folder is no reason to refuse the path.
  fs::create_directory_symlink(app / "main" / "assets", app / "main" / "link-in");
  const Acl acl(app, std::string(kOnlineHost));

  struct Case {
    std::string_view key;
    fs::path path;
    bool allowed;
  };
  // Links are followed before ".." is applied. In main/link-out/../outside/secret.txt the link
  // leads to outside, ".." goes up to the temporary folder, and the path ends at
  // outside/secret.txt; shortened as text it would seem to stay under main. Folders that do not
  // exist yet are accepted, but the application folder itself, relative paths and the empty path
  // are not. Commands without a path scope, such as read_file here, get no path even for a file
  // inside.
  const Case cases[] = {
      {"plugin:fs|write_file", app / "main/assets/result.pdf", true},
      {"plugin:fs|write_file", app / "main/assets/paper.png", true},
      {"plugin:fs|write", app / "main/new/deeper/file.bin", true},
      {"plugin:fs|open", app / "main/../main/assets/x.txt", true},
      {"plugin:fs|write_file", app / "main/link-in/x.png", true},
      {"plugin:fs|write_file", dir / "outside/secret.txt", false},
      {"plugin:fs|write_file", app / "../outside/secret.txt", false},
      {"plugin:fs|write_file", app / "main/../../outside/x.txt", false},
      {"plugin:fs|write_file", app / "main/link-out/secret.txt", false},
      {"plugin:fs|write_file", app / "main/link-out/../outside/secret.txt", false},
      {"plugin:fs|write_file", app / "main/dangling", false},
      {"plugin:fs|write_file", dir / "com.tellaro.quillon-evil/x.txt", false},
      {"plugin:fs|write_file", app, false},
      {"plugin:fs|write_file", "main/assets/x.txt", false},
      {"plugin:fs|write_file", "", false},
      {"plugin:fs|read_file", app / "main/assets/paper.png", false},
      {"plugin:opener|open_path", app / "main/assets/paper.png", true},
      {"plugin:opener|open_path", dir / "outside/secret.txt", false},
      {"plugin:opener|open_path", app / "main/link-out/secret.txt", false},
      {"plugin:window|set_title", app / "main/assets/paper.png", false},
  };
  for (const auto& c : cases) {
    const auto resolved = acl.path_in_scope(c.key, c.path.string());
    EXPECT_EQ(resolved.has_value(), c.allowed) << c.key << " " << c.path;
  }
  // The path to use is where the link really leads.
  EXPECT_EQ(acl.path_in_scope("plugin:fs|write_file", (app / "main/link-in/x.png").string()),
            fs::canonical(app / "main/assets") / "x.png");
}

TEST(Acl, ConfinesUrlsToTheirPatterns) {
  const Acl acl("/nonexistent/app", std::string(kOnlineHost));
  struct Case {
    std::string_view key;
    std::string_view url;
    bool allowed;
  };
  // The host is compared without regard to case, and :443 is the default port of https, so both
  // spellings count as the same address. Text before an @ is user information, which makes
  // evil.example the host in the case with online.example.test@. Port 30001 begins like 3000 but
  // is another port. A backslash is refused because URL parsers disagree on whether it ends the
  // host.
  const Case cases[] = {
      {"plugin:http|fetch", "https://online.example.test/api/v1/labs", true},
      {"plugin:http|fetch", "https://ONLINE.example.test/api", true},
      {"plugin:http|fetch", "https://online.example.test", true},
      {"plugin:http|fetch", "https://online.example.test:443/x", true},
      {"plugin:http|fetch_send", "https://online.example.test/ask", true},
      {"plugin:http|fetch_read_body", "https://online.example.test/ask", true},
      {"plugin:http|fetch", "http://online.example.test/api", false},
      {"plugin:http|fetch", "https://online.example.test:8443/api", false},
      {"plugin:http|fetch", "http://localhost:3000/", true},
      {"plugin:http|fetch", "http://localhost:3000", true},
      {"plugin:http|fetch", "http://localhost:3000/a/b?c=d", true},
      {"plugin:http|fetch", "http://localhost:30001/", false},
      {"plugin:http|fetch", "https://localhost:3000/", false},
      {"plugin:http|fetch", "https://other.example/", false},
      {"plugin:http|fetch", "https://online.example.test.evil.example/", false},
      {"plugin:http|fetch", "https://online.example.test@evil.example/", false},
      {"plugin:http|fetch", "https://evil.example/?u=https://online.example.test/", false},
      {"plugin:http|fetch", "https://evil.example\\@online.example.test/", false},
      {"plugin:http|fetch", "https://online.example.test/ x", false},
      {"plugin:http|fetch", "online.example.test/api", false},
      {"plugin:opener|open_url", "mailto:doctor@example.test", true},
      {"plugin:opener|open_url", "tel:+15550100", true},
      {"plugin:opener|open_url", "https://example.test/a", true},
      {"plugin:opener|open_url", "http://example.test", true},
      {"plugin:opener|open_url", "file:///etc/passwd", false},
      {"plugin:opener|open_url", "javascript:alert(1)", false},
      {"plugin:shell|open", "https://example.test/", false},
      {"plugin:fs|write_file", "https://online.example.test/", false},
      {"plugin:window|set_title", "https://online.example.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acl.url_in_scope(c.key, c.url), c.allowed) << c.key << " " << c.url;
  }
}

// A host that is no host must not stop the start: the windows go without the online services.
TEST(Acl, AnOnlineServicesHostThatIsNoHostGrantsNoOnlineAddress) {
  // Each of these would change the meaning of a pattern it was pasted into: a slash, @, ? or blank
  // ends or moves the host, and * would stand for any host.
  for (const char* host : {"", "a/b", "user@host", "host?x", "ho st", "*"}) {
    EXPECT_FALSE(online_services_origin(host)) << host;
    const Acl acl("/app", host);
    for (const char* url : {"https://a/", "https://host/", "https://user@host/", "https://ho/", "https:///"}) {
      EXPECT_FALSE(acl.url_in_scope("plugin:http|fetch", url)) << host << " " << url;
    }
    // Only the online address is lost. The local address and the command itself stay available.
    EXPECT_TRUE(acl.url_in_scope("plugin:http|fetch", "http://localhost:3000/")) << host;
    EXPECT_TRUE(acl.allows("plugin:http|fetch", "main")) << host;
  }
  // A valid host becomes an origin in normal form: lower case, without the default port 443 but
  // with any other port, and ending in a slash.
  EXPECT_EQ(online_services_origin("127.0.0.2:8443"), "https://127.0.0.2:8443/");
  EXPECT_EQ(online_services_origin("Services.Example:443"), "https://services.example/");
  EXPECT_TRUE(Acl("/app", "127.0.0.2:8443").url_in_scope("plugin:http|fetch", "https://127.0.0.2:8443/ai"));
}

TEST(GlobMatch, StarsMatchAnyRun) {
  EXPECT_TRUE(glob_match("https://h/**", "https://h/"));
  EXPECT_TRUE(glob_match("https://h/**", "https://h/a/b/c"));
  EXPECT_FALSE(glob_match("https://h/**", "https://h"));
  EXPECT_TRUE(glob_match("a*b*c", "aXbYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXbY"));
  EXPECT_TRUE(glob_match("*", ""));
}

}  // namespace
}  // namespace quillon::platform
