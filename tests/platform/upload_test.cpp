/*
 * Checks the upload route over real HTTP on the loopback address. The fixture starts a server on a
 * fresh folder and opens a window, whose token the accepted requests carry as a bearer header. The
 * first test follows the path in each reply and compares the file there with what was sent; the
 * second sends requests that must be refused and expects the folder to stay empty.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "platform/interface_server.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    server.start();
    token = server.open_window("main");
  }

  httplib::Result upload(const std::string& name, const std::string& bytes, const std::string& bearer) {
    httplib::Client client(std::string("127.0.0.1"), server.port());
    client.set_tcp_nodelay(true);
    client.set_read_timeout(5, 0);
    const std::string target = "/upload?name=" + httplib::detail::encode_query_param(name);
    return client.Post(target.c_str(), {{"Authorization", "Bearer " + bearer}}, bytes, "application/octet-stream");
  }

  std::vector<fs::path> stored() const {
    std::vector<fs::path> files;
    // directory_iterator throws when the folder does not exist, so a folder not made yet counts as
    // empty.
    if (!fs::exists(temp_dir)) return files;
    for (const auto& entry : fs::directory_iterator(temp_dir)) files.push_back(entry.path());
    return files;
  }

  // Members are built in this order: each path needs the one before it, the server needs app and
  // app_dir, and the constructor body starts the server once all of them exist. Destruction runs
  // backwards, so the server goes before its folder.
  quillon::testing::TempDir dir;
  fs::path app_dir = dir / "com.tellaro.quillon";
  fs::path temp_dir = app_dir / "main" / ".temp";
  AppHandle app;
  InterfaceServer server{app, app_dir, {.online_services_host = "online.example.test", .port = 0, .max_upload_bytes = 4096}};
  std::string token;
};

TEST_F(UploadTest, PickedFileIsStoredUnderNewNameKeepingOnlyASafeExtension) {
  struct Case {
    std::string sent_name;
    std::string extension;
  };
  const Case cases[] = {
      {"backup.zip", ".zip"},
      {"../../../etc/cron.d/evil.PDF", ".pdf"},
      {"C:\\Users\\doctor\\template.JPG", ".jpg"},
      {"no extension", ""},
      {"odd.ex t", ""},
      {"long.abcdefghijk", ""},
      {"arabic.صورة", ""},
      {".hidden", ".hidden"},
      {"", ""},
  };
  const std::regex stored_name(R"(upload-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}(\.[a-z0-9]+)?)");
  for (const auto& c : cases) {
    const std::string bytes = "bytes of " + c.sent_name;
    const auto response = upload(c.sent_name, bytes, token);
    ASSERT_TRUE(response) << c.sent_name;
    ASSERT_EQ(response->status, 200) << c.sent_name << ": " << response->body;
    const fs::path path = nlohmann::json::parse(response->body).get<std::string>();
    EXPECT_EQ(path.parent_path(), temp_dir) << c.sent_name;
    EXPECT_TRUE(std::regex_match(path.filename().string(), stored_name)) << path;
    EXPECT_EQ(path.extension().string(), c.extension) << c.sent_name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << c.sent_name;
  }
  EXPECT_EQ(stored().size(), std::size(cases)) << "every upload has a name of its own";
  // Seen from temp_dir, three steps up lead through main and the application folder to dir, so the
  // name with ../../../etc would have landed here had it been used as a path.
  EXPECT_FALSE(fs::exists(dir / "etc"));
}

TEST_F(UploadTest, UploadWithoutWindowTokenOrTooLargeStoresNothing) {
  const auto anonymous = upload("a.zip", "bytes", "not-a-token");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);

  // 5000 bytes exceed the 4096 the fixture allows; the token is valid, so the size alone causes
  // the refusal.
  const auto large = upload("a.zip", std::string(5000, 'x'), token);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  EXPECT_EQ(nlohmann::json::parse(large->body), "The file is too large");

  EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace quillon::platform
