#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace quillon::testing {
namespace {

// What the windows are told at start: the addresses and whether the clinic account is set.
std::optional<nlohmann::json> station_settings_of(const Program& program) {
  httplib::Client client("127.0.0.1", program.port());
  client.set_tcp_nodelay(true);
  const httplib::Headers headers{{"Authorization", "Bearer " + program.token()}};
  auto response = client.Post("/ipc/plugin%3Astation%7Csettings", headers, "{}", "application/json");
  if (!response || response->status != 200) return std::nullopt;
  return nlohmann::json::parse(response->body);
}

// A hand-written station settings file never stops the start: whatever it holds, the program
// serves with the defaults in place of what it could not use, and its log says which key of
// which file was passed over, without the secrets. A key left out is no fault and goes unsaid.
TEST(StationSettingsStart, TheProgramServesWhateverTheFileHoldsAndNamesWhatItPassedOver) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> warnings;  // all the file's warnings, each logged once right after its path
    bool has_account_id;
  };
  const std::string kDefaults =
      R"("relayUrl":"","clinicAccountToken":"tok-secret-3","supportPhone":"","demoVideoUrl":"")";
  const Case cases[] = {
      // As the README has a clinic write it.
      {"only the identifier", R"({"clinicAccountId":"acc-secret-1"})", {}, true},
      {"a misspelt identifier",
       R"({"clinicAccountID":"acc-secret-6"})",
       {R"(: "clinicAccountID" is not a station setting; it is ignored)"},
       false},
      {"empty address",
       R"({"onlineServicesUrl":"","clinicAccountId":"acc-secret-2",)" + kDefaults + "}",
       {R"(: "onlineServicesUrl" is empty)"},
       true},
      {"address that is not a URL",
       R"({"onlineServicesUrl":"services.tellaro.app","clinicAccountId":"",)" + kDefaults + "}",
       {R"(: "onlineServicesUrl" is not an https address)"},
       false},
      {"numbers where texts belong",
       R"({"onlineServicesUrl":8443,"clinicAccountId":4242,"relayUrl":0,"clinicAccountToken":7,"supportPhone":1,"demoVideoUrl":2})",
       {R"(: "onlineServicesUrl" is not a text)", R"(: "clinicAccountId" is not a text)", R"(: "relayUrl" is not a text)",
        R"(: "clinicAccountToken" is not a text)", R"(: "supportPhone" is not a text)", R"(: "demoVideoUrl" is not a text)"},
       false},
      {"not JSON",
       "clinicAccountId = acc-secret-5\n",
       {" is not a JSON object of settings: kept as station-settings.json."},
       false},
  };

  struct Run {
    TempDir temp;
    ProgramFolders folders{temp.path()};
    std::unique_ptr<Program> program;
  };
  // Side by side: each run has its own folders and ports.
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : cases) {
    auto run = std::make_unique<Run>();
    std::filesystem::create_directories(run->folders.app_dir());
    write_text_file(run->folders.app_dir() / "station-settings.json", c.file);
    run->program = std::make_unique<Program>(run->folders);
    runs.push_back(std::move(run));
  }

  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    Program& program = *runs[i]->program;
    ASSERT_TRUE(program.wait_for_interface()) << c.name << "\n" << program.out() << program.err();
    const auto station = station_settings_of(program);
    ASSERT_TRUE(station) << c.name;
    EXPECT_EQ(station->at("cloudUrl"), "https://services.tellaro.app") << c.name;
    EXPECT_EQ(station->at("hasAccountId"), c.has_account_id) << c.name;
    EXPECT_EQ(program.stop(), 0) << c.name << "\n" << program.err();

    const std::string log = read_text_file(runs[i]->folders.product_log());
    const std::string file = (runs[i]->folders.app_dir() / "station-settings.json").string();
    for (const std::string& warning : c.warnings) {
      const std::string line = file + warning;
      const auto at = log.find(line);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << line << "\n" << log;
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << c.name << ": logged twice: " << line;
      EXPECT_NE(log.rfind("[WARN] ", at), std::string::npos) << c.name;
    }
    std::size_t warned = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) warned += line.find(file) != std::string::npos;
    EXPECT_EQ(warned, c.warnings.size()) << c.name << "\n" << log;
    EXPECT_EQ(log.find("Panic happened"), std::string::npos) << c.name << "\n" << log;
    for (const char* secret : {"acc-secret", "tok-secret"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << c.name << ": " << secret << "\n" << log;
      EXPECT_EQ(program.out().find(secret), std::string::npos) << c.name << ": " << secret;
    }
  }
}

}  // namespace
}  // namespace quillon::testing
