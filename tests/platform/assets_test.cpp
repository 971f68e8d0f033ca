#include "platform/assets.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utils/embedded.hpp"

namespace quillon::platform {
namespace {

std::string script_key() {
  for (const auto& file : embedded_assets()) {
    if (file.key.starts_with("/assets/") && file.key.ends_with(".js")) return std::string(file.key);
  }
  return {};
}

TEST(EmbeddedAssets, RequestPathsFallBackToTheEntryPage) {
  const std::string script = script_key();
  ASSERT_FALSE(script.empty());
  struct Case {
    std::string path;
    std::string key;
    std::string_view type;
  };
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

}  // namespace
}  // namespace quillon::platform
