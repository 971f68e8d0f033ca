#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "atoms/settings/services.hpp"
#include "handlers/command_server.hpp"
#include "support/files.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::CommandServer;
using testing::read_text_file;

nlohmann::json reply_json(CommandServer& server, const std::string& command) {
  const auto reply = server.call(command);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return nlohmann::json::parse(reply.body);
}

TEST(SettingsCommands, SavedSettingsReadBackWithListsAsArrays) {
  CommandServer server;
  const nlohmann::json saved = {
      {"locale", "ar"},
      {"defaultVisitPrice", 2147483647},
      {"patientFields", {"fileCode", "drugHistory", "قلب \"x\" \\ /"}},
      {"weekendDays", nlohmann::json::array()},
      {"showVitalSigns", false},
      {"showBodyMeasurements", true},
      {"showComplaints", false},
      {"showExamination", true},
      {"showEyesightExamination", false},
  };
  ASSERT_EQ(server.call("set_settings", nlohmann::json{{"data", saved}}.dump()).body, "null");
  EXPECT_EQ(reply_json(server, "get_settings"), saved);
  db::Connection connection(server.paths().database_file_path);
  EXPECT_EQ(db::fetch_one(connection, "SELECT patient_fields || '|' || weekend_days FROM settings", {},
                          [](db::Statement& row) { return row.column_text(0); }),
            R"(["fileCode","drugHistory","قلب \"x\" \\ /"]|[])");

  ASSERT_EQ(server.call("set_settings_patient_fields", R"({"data":["fullName"]})").body, "null");
  ASSERT_EQ(server.call("set_locale", R"({"locale":"en"})").body, "null");
  auto expected = saved;
  expected["patientFields"] = {"fullName"};
  expected["locale"] = "en";
  EXPECT_EQ(reply_json(server, "get_settings"), expected);
}

TEST(SettingsCommands, NullSwitchesReadAsFalse) {
  CommandServer server;
  db::execute(server.pool(),
              "UPDATE settings SET show_vital_signs = NULL, show_complaints = NULL, show_eyesight_examination = NULL");
  const auto settings = fetch_settings(server.pool());
  EXPECT_FALSE(settings.show_vital_signs);
  EXPECT_FALSE(settings.show_complaints);
  EXPECT_FALSE(settings.show_eyesight_examination);
  EXPECT_TRUE(settings.show_examination);
}

TEST(SettingsCommands, AStoredListThatIsNotAListOfTextsFailsTheRead) {
  CommandServer server;
  for (const char* stored : {"[5]", "fullName", "[\"a\"] x", "{}"}) {
    db::execute(server.pool(), "UPDATE settings SET weekend_days = ?", {stored});
    const auto reply = server.call("get_settings");
    EXPECT_EQ(reply.status, 400) << stored;
    EXPECT_TRUE(nlohmann::json::parse(reply.body).get<std::string>().starts_with("column weekend_days does not hold"))
        << reply.body;
  }
}

TEST(SettingsCommands, SavingThePrintLayoutKeepsTheTemplatePath) {
  CommandServer server;
  update_print_paper_template_path(server.pool(), "/data/print-paper-1.png");
  auto data = reply_json(server, "get_rx_settings");
  data["doctorName"] = "Amal Haddad";
  data["certificates"] = {"بورد عربي", "MRCP"};
  data["nameFontSize"] = -1;
  data["printPaperTemplatePath"] = "/etc/passwd";
  data["showBodyMeasurement"] = true;
  ASSERT_EQ(server.call("set_rx_settings", nlohmann::json{{"data", data}}.dump()).body, "null");
  auto expected = data;
  expected["printPaperTemplatePath"] = "/data/print-paper-1.png";
  EXPECT_EQ(reply_json(server, "get_rx_settings"), expected);
  EXPECT_EQ(fetch_rx_settings(server.pool()).certificates, (TextList{"بورد عربي", "MRCP"}));
}

TEST(SettingsCommands, UploadTemplateStoresACopyUnderANewName) {
  CommandServer server;
  const fs::path picked = server.dir() / "Letter Head.JPG";
  std::ofstream(picked, std::ios::binary) << "\xFF\xD8\xFF\xE0 picture";
  const std::regex stored_name("print-paper-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.jpeg");

  const auto upload = [&] {
    const auto reply = server.call("upload_template", nlohmann::json{{"path", picked.string()}}.dump());
    EXPECT_EQ(reply.body, "null");
    return fs::path(reply_json(server, "get_rx_settings")["printPaperTemplatePath"].get<std::string>());
  };
  const fs::path first = upload();
  EXPECT_EQ(first.parent_path(), server.paths().assets_dir_path);
  EXPECT_TRUE(std::regex_match(first.filename().string(), stored_name)) << first;
  EXPECT_EQ(read_text_file(first), read_text_file(picked));
  EXPECT_TRUE(fs::exists(picked));

  const fs::path second = upload();
  EXPECT_NE(second, first);
  EXPECT_TRUE(std::regex_match(second.filename().string(), stored_name)) << second;
  EXPECT_TRUE(fs::exists(first));
}

TEST(SettingsCommands, UploadTemplateStoresAPrivateFileWhateverTheSourcesMode) {
  CommandServer server;
  const fs::path picked = server.dir() / "letterhead.png";
  std::ofstream(picked, std::ios::binary) << "\x89PNG picture";
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0755), fs::perms(0666), fs::perms(0400)}) {
    fs::permissions(picked, mode);
    const auto reply = server.call("upload_template", nlohmann::json{{"path", picked.string()}}.dump());
    ASSERT_EQ(reply.body, "null");
    const fs::path stored(reply_json(server, "get_rx_settings")["printPaperTemplatePath"].get<std::string>());
    EXPECT_EQ(fs::status(stored).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << std::oct << static_cast<int>(mode);
    EXPECT_EQ(read_text_file(stored), read_text_file(picked));
    // Nothing but the template is left beside it.
    for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

TEST(SettingsCommands, UploadTemplateKeepsAPdfAsAPdf) {
  CommandServer server;
  const fs::path picked = server.dir() / "Letter Head.PDF";
  std::ofstream(picked, std::ios::binary) << "%PDF-1.4 letterhead";
  const auto reply = server.call("upload_template", nlohmann::json{{"path", picked.string()}}.dump());
  EXPECT_EQ(reply.body, "null");
  const fs::path stored(reply_json(server, "get_rx_settings")["printPaperTemplatePath"].get<std::string>());
  EXPECT_EQ(stored.parent_path(), server.paths().assets_dir_path);
  EXPECT_TRUE(std::regex_match(stored.filename().string(), std::regex("print-paper-[0-9a-f-]{36}\\.pdf"))) << stored;
  EXPECT_EQ(read_text_file(stored), read_text_file(picked));
}

TEST(SettingsCommands, UploadTemplateRefusesWhatIsNoPdfOrImageAndStoresNothing) {
  CommandServer server;
  const auto assets_before = std::distance(fs::directory_iterator(server.paths().assets_dir_path), {});
  struct Case {
    std::string name;
    bool exists;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"notes.txt", true, "expected a PDF or image file"},
      {"logo.svg", true, "expected a PDF or image file"},
      {"template", true, "expected a PDF or image file"},
      {"missing.png", false, "it is not a file"},
      {"folder.png", false, "it is not a file"},
  };
  fs::create_directory(server.dir() / "folder.png");
  for (const auto& c : cases) {
    const fs::path picked = server.dir() / c.name;
    if (c.exists) std::ofstream(picked) << "bytes";
    const auto reply = server.call("upload_template", nlohmann::json{{"path", picked.string()}}.dump());
    EXPECT_EQ(reply.status, 400) << c.name;
    const std::string text = nlohmann::json::parse(reply.body).get<std::string>();
    EXPECT_NE(text.find(c.rejection), std::string::npos) << text;
    if (c.exists) {
      EXPECT_EQ(text, "invalid args `path` for command `upload_template`: invalid value: string \"" + picked.string() +
                          "\", expected a PDF or image file");
    }
  }
  EXPECT_EQ(fetch_rx_settings(server.pool()).print_paper_template_path, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(server.paths().assets_dir_path), {}), assets_before);
}

}  // namespace
}  // namespace quillon
