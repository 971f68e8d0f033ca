/*
 * Checks which embedded file answers a request path. A path that names a file gets that file,
 * whether or not it has a leading slash, a trailing slash or a backslash; a path that names none
 * gets the entry page, so that routes of the interface can be opened directly. Missing files below
 * /assets/ are the exception and get no answer.
 */
#include "platform/assets.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utils/embedded.hpp"

namespace quillon::platform {
namespace {

// Looks up the key of some script in the embedded files, so the tests need not name one; it is
// empty if there is none.
std::string script_key() {
  for (const auto& file : embedded_assets()) {
    if (file.key.starts_with("/assets/") && file.key.ends_with(".js")) return std::string(file.key);
  }
  return {};
}

TEST(EmbeddedAssets, RequestPathsFallBackToTheEntryPage) {
  const std::string script = script_key();
  // An empty key would make the last case below call substr() beyond the end of the string.
  ASSERT_FALSE(script.empty());
  struct Case {
    std::string path;
    std::string key;
    std::string_view type;
  };
  // substr(8) removes "/assets/", which is eight characters, so the last path is the same script
  // written with a backslash.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/print/prescriptions", "/index.html", "text/html"},
      {"/patients/12/", "/index.html", "text/html"},
      {"/images/missing.png", "/index.html", "text/html"},
      {script, script, "text/javascript"},
      {"/logo.svg", "/logo.svg", "image/svg+xml"},
      {"/logo.svg/", "/logo.svg", "image/svg+xml"},
      {"logo.svg", "/logo.svg", "image/svg+xml"},
      {"/assets\\" + script.substr(8), script, "text/javascript"},
  };
  for (const auto& c : cases) {
    const auto asset = resolve_asset(c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

// A page that asks for a missing script must see a failure; the HTML of the entry page would be
// taken for the script.
TEST(EmbeddedAssets, MissingFilesOfTheBuildFolderAreNotAnsweredWithTheEntryPage) {
  for (const std::string_view path : {"/assets/index-0ld8uild.js", "/assets/Chat-0ld8uild.js", "assets/index-0ld8uild.css",
                                      "/assets\\index-0ld8uild.js"}) {
    EXPECT_FALSE(resolve_asset(path)) << path;
  }
  // Only the build folder itself: other paths that begin alike are routes or pictures.
  for (const std::string_view path : {"/assets", "/assets/", "/assetsx/picture.png"}) {
    const auto asset = resolve_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->key, "/index.html") << path;
  }
}

}  // namespace
}  // namespace quillon::platform
