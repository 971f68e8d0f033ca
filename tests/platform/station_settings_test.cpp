/*
 * Checks how the station settings are read from their JSON file, completed with defaults and
 * overridden by the environment. A missing file is created, a file that is no JSON object is kept
 * aside and replaced, and a single bad value falls back to its default with one warning.
 * read_logged pairs the settings with what the read wrote to standard error, so the tests can also
 * prove that values from the file stay out of the log. Environment variables are shared by the
 * whole process, so the tests clear the ones they set.
 */
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/identity.hpp"
#include "platform/station_settings.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform {
namespace {

TEST(StationSettings, FirstReadCreatesAPrivateFileWithDefaults) {
  testing::TempDir dir;
  // An address inherited from the caller's environment would replace the default expected below.
  unsetenv("QUILLON_ONLINE_SERVICES_URL");
  const auto settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.online_services_url, kDefaultOnlineServicesUrl);
  EXPECT_EQ(settings.relay_url, "");
  EXPECT_EQ(settings.clinic_account_token, "");

  struct stat info {};
  ASSERT_EQ(stat((dir / kStationSettingsFileName).c_str(), &info), 0);
  // The mask drops the file type bits. 0600 matters because the file can hold the account token.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(StationSettings, StoredValuesAndEnvironmentOverrides) {
  testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(dir / kStationSettingsFileName)
      << R"({"onlineServicesUrl":"https://a.example","relayUrl":"https://r.example","clinicAccountToken":"t"})";
  setenv("QUILLON_RELAY_URL", "http://127.0.0.5:3000", 1);
  const auto settings = load_station_settings(dir.path());
  // Cleared before the expectations, so the variable does not reach other tests whatever the
  // outcome.
  unsetenv("QUILLON_RELAY_URL");
  // The file's address stays although the relay address is overridden: each variable replaces its
  // own setting and leaves the rest alone.
  EXPECT_EQ(settings.online_services_url, "https://a.example");
  EXPECT_EQ(settings.relay_url, "http://127.0.0.5:3000");
  EXPECT_EQ(settings.clinic_account_token, "t");
}

TEST(StationSettings, ContactDataAndTheUpdateKey) {
  testing::TempDir dir;
  unsetenv("QUILLON_UPDATER_PUBKEY");
  // This first load also creates the file; the stream below truncates it and writes new content.
  auto settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.support_phone, "");
  EXPECT_EQ(settings.demo_video_url, "");
  EXPECT_EQ(settings.updater_public_key, kUpdaterPublicKey);

  // The key is never taken from the file, only from the environment (tests).
  std::ofstream(dir / kStationSettingsFileName)
      << R"({"supportPhone":"+20 100","demoVideoUrl":"https://v.example/demo","updaterPublicKey":"ZmlsZQ=="})";
  settings = load_station_settings(dir.path());
  EXPECT_EQ(settings.support_phone, "+20 100");
  EXPECT_EQ(settings.demo_video_url, "https://v.example/demo");
  // The file now holds an updaterPublicKey, yet the built-in key has to stay.
  EXPECT_EQ(settings.updater_public_key, kUpdaterPublicKey);
  // The environment replaces it only for the end-to-end tests.
  setenv("QUILLON_UPDATER_PUBKEY", "dGVzdA==", 1);
  // Without the hooks variable the key from the environment must be ignored, so a value inherited
  // from outside is cleared first.
  unsetenv("QUILLON_TEST_HOOKS");
  EXPECT_EQ(load_station_settings(dir.path()).updater_public_key, kUpdaterPublicKey);
  setenv("QUILLON_TEST_HOOKS", "1", 1);
  // The result is stored so that both variables can be cleared before it is checked.
  settings = load_station_settings(dir.path());
  unsetenv("QUILLON_TEST_HOOKS");
  unsetenv("QUILLON_UPDATER_PUBKEY");
  EXPECT_EQ(settings.updater_public_key, "dGVzdA==");
}

// What a read logged (before the log targets open, records go to standard error).
struct Read {
  StationSettings settings;
  std::string log;
};

Read read_logged(const std::filesystem::path& dir) {
  ::testing::internal::CaptureStderr();
  // The load has to sit between starting and ending the capture. GoogleTest allows one capture of
  // standard error at a time, so calls must not be nested.
  auto settings = load_station_settings(dir);
  return {std::move(settings), ::testing::internal::GetCapturedStderr()};
}

std::size_t lines_with(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  std::istringstream lines(text);
  // Adds 0 or 1 per line, so a line that contains the part twice still counts once. That fits the
  // log, where one record is one line.
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// Every key set, none to its default; the secrets must never reach the log.
const nlohmann::ordered_json kGoodFile = {
    {"onlineServicesUrl", "https://a.example:8443/base"}, {"relayUrl", "wss://r.example"},
    {"clinicAccountToken", "tok-secret-7"},                {"clinicAccountId", "acc-secret-7"},
    {"supportPhone", "+20 100"},                           {"demoVideoUrl", "https://v.example/demo"},
};

// Links a JSON key to its field, so the table test can compare settings by key. A new setting
// needs a line here; otherwise the lookup fails the test and gives an empty text.
std::string member_of(const StationSettings& settings, std::string_view key) {
  if (key == "onlineServicesUrl") return settings.online_services_url;
  if (key == "relayUrl") return settings.relay_url;
  if (key == "clinicAccountToken") return settings.clinic_account_token;
  if (key == "clinicAccountId") return settings.clinic_account_id;
  if (key == "supportPhone") return settings.support_phone;
  if (key == "demoVideoUrl") return settings.demo_video_url;
  ADD_FAILURE() << "unknown key " << key;
  return {};
}

// Starts each test with an empty folder and without the two address overrides. It writes no file
// itself, so a test chooses what the loader finds.
class StationSettingsFile : public ::testing::Test {
 protected:
  StationSettingsFile() {
    unsetenv("QUILLON_ONLINE_SERVICES_URL");
    unsetenv("QUILLON_RELAY_URL");
  }
  testing::TempDir dir;
  std::filesystem::path file = dir / kStationSettingsFileName;
};

TEST_F(StationSettingsFile, AMissingKeyTakesItsDefaultSilentlyAndOneOfAnotherTypeOrNotValidWithOneWarning) {
  // An empty optional and a JSON null are different inputs here: the first leaves the key out and
  // is silent, the second is a value of the wrong type and brings a warning.
  struct Case {
    std::string key;
    std::optional<nlohmann::json> value;  // nothing: the key is left out
    std::string problem;                  // empty: no warning, and the value (or the default) is taken
  };
  // An empty text is accepted for relayUrl, clinicAccountId and demoVideoUrl, but
  // onlineServicesUrl needs a real address and warns. Plain http is likewise fine for the relay
  // and refused for the online services.
  const Case cases[] = {
      {"onlineServicesUrl", std::nullopt, ""},
      {"onlineServicesUrl", "", "is empty"},
      {"onlineServicesUrl", "services.example", "is not an https address"},
      {"onlineServicesUrl", "http://services.example", "is not an https address"},
      {"onlineServicesUrl", "https://", "is not an https address"},
      {"onlineServicesUrl", "https://user@services.example/", "is not an https address"},
      {"onlineServicesUrl", "https://a b.example/", "is not an https address"},
      {"onlineServicesUrl", 443, "is not a text"},
      {"onlineServicesUrl", nullptr, "is not a text"},
      {"relayUrl", "not an address", "is not empty or an http(s) or ws(s) address"},
      {"relayUrl", "ftp://r.example", "is not empty or an http(s) or ws(s) address"},
      {"relayUrl", nlohmann::json::array({"wss://r.example"}), "is not a text"},
      {"relayUrl", "", ""},
      {"relayUrl", "http://127.0.0.5:3000", ""},
      {"relayUrl", std::nullopt, ""},
      {"clinicAccountToken", "tok-secret-7\r\nX-Other: 1", "is not one line of text"},
      {"clinicAccountToken", 12345, "is not a text"},
      {"clinicAccountId", std::nullopt, ""},
      {"clinicAccountId", 7, "is not a text"},
      {"clinicAccountId", nlohmann::json::object(), "is not a text"},
      // An empty identifier means "not set": no station pairs, and nothing to warn about.
      {"clinicAccountId", "", ""},
      {"supportPhone", true, "is not a text"},
      {"demoVideoUrl", "javascript:alert(1)", "is not empty or an http(s) address"},
      {"demoVideoUrl", "file:///etc/passwd", "is not empty or an http(s) address"},
      {"demoVideoUrl", "", ""},
      {"demoVideoUrl", std::nullopt, ""},
  };
  // Taken from a first read in a fresh folder, so the table follows the loader's own defaults. The
  // fixture has already cleared the address variables that would change them.
  const StationSettings defaults = [] {
    testing::TempDir fresh;
    return load_station_settings(fresh.path());
  }();
  for (const Case& c : cases) {
    const std::string label = c.key + " = " + (c.value ? c.value->dump() : "(missing)");
    // Starts from a file in which every setting differs from its default, so a neighbour that
    // wrongly fell back would be noticed.
    auto content = kGoodFile;
    if (c.value) {
      content[c.key] = *c.value;
    } else {
      content.erase(c.key);
    }
    testing::write_text_file(file, content.dump());

    const auto [settings, log] = read_logged(dir.path());
    for (const auto& [key, value] : kGoodFile.items()) {
      // The key under test is judged below; the other five must keep their values, since one bad
      // value must not cost the rest of the file.
      if (key == c.key) continue;
      EXPECT_EQ(member_of(settings, key), value.get<std::string>()) << label << ": " << key;
    }
    if (c.problem.empty()) {
      // A row without a problem expects the value as given, or the default if the key was left
      // out. For relayUrl = "" that is the empty text itself.
      EXPECT_EQ(member_of(settings, c.key), c.value ? c.value->get<std::string>() : member_of(defaults, c.key)) << label;
      EXPECT_EQ(log, "") << label;
    } else {
      EXPECT_EQ(member_of(settings, c.key), member_of(defaults, c.key)) << label;
      // The first count allows no warning besides the expected one. The second fixes its wording,
      // for example "relayUrl" is not a text; the default is used, with the file's path in front.
      EXPECT_EQ(lines_with(log, "WARN"), 1u) << label << "\n" << log;
      EXPECT_EQ(lines_with(log, fmt::format("{}: \"{}\" {}; the default is used", file.string(), c.key, c.problem)), 1u)
          << label << "\n" << log;
    }
    // A rejected text must not be repeated in the log. Empty texts are left out because find("")
    // succeeds at position 0 in any string, and a number such as 443 could turn up there for
    // another reason.
    if (c.value && c.value->is_string() && !c.value->get<std::string>().empty()) {
      EXPECT_EQ(log.find(c.value->get<std::string>()), std::string::npos) << label << "\n" << log;
    }
    // Covers accepted values too: the token, the identifier and the hosts from kGoodFile must not
    // be logged, nor the second line of the rejected token.
    for (const char* secret : {"tok-secret-7", "acc-secret-7", "a.example", "r.example", "X-Other"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << label << ": " << secret << "\n" << log;
    }
    // The file is the doctor's: it is read, never rewritten.
    EXPECT_EQ(testing::read_text_file(file), content.dump()) << label;
  }
}

TEST_F(StationSettingsFile, TheReadmesFileWithOnlyTheIdentifierStartsSilentlyWithTheDefaultsForTheRest) {
  testing::write_text_file(file, R"({"clinicAccountId":"acc-1"})");
  const auto [settings, log] = read_logged(dir.path());
  EXPECT_EQ(settings.clinic_account_id, "acc-1");
  // The five keys left out take the same values as in a newly created file.
  EXPECT_EQ(settings.online_services_url, kDefaultOnlineServicesUrl);
  EXPECT_EQ(settings.relay_url, "");
  EXPECT_EQ(settings.clinic_account_token, "");
  EXPECT_EQ(settings.support_phone, "");
  EXPECT_EQ(settings.demo_video_url, "");
  // Nothing is wrong with it: every start would otherwise repeat five warnings.
  EXPECT_EQ(log, "");
}

TEST_F(StationSettingsFile, AKeyThatIsNoSettingIsNamedAndIgnored) {
  // A misspelt identifier would otherwise leave the station unpaired without a word.
  testing::write_text_file(file, R"({"onlineServicesUrl":"https://a.example","relayUrl":"","clinicAccountToken":"",
    "clinicAccountID":"acc-2","clinicAccountId":"","supportPhone":"","demoVideoUrl":"","bad\nkey":1})");
  const auto [settings, log] = read_logged(dir.path());
  EXPECT_EQ(settings.clinic_account_id, "");
  // The two unknown keys are clinicAccountID, which differs from the real key just in the case of
  // its last letter, and one with a line break in its name. Each gets its own warning.
  EXPECT_EQ(lines_with(log, "WARN"), 2u) << log;
  EXPECT_EQ(lines_with(log, "\"clinicAccountID\" is not a station setting; it is ignored"), 1u) << log;
  // In the raw string \n is a backslash and an n: the log must show the line break escaped, or a
  // key could split its record over two lines.
  EXPECT_EQ(lines_with(log, R"("bad\nkey" is not a station setting)"), 1u) << log;
  // The key is named, but its value must stay out of the log.
  EXPECT_EQ(log.find("acc-2"), std::string::npos) << log;
}

TEST_F(StationSettingsFile, AFileThatIsNotAJsonObjectIsKeptAsidePrivatelyAndReplacedWithTheDefaults) {
  // Besides broken text, the rows cover valid JSON that is no object ([], null and a string) and
  // an object followed by a second one, which does not count as a single document.
  for (const std::string text : {"not json", "", "{\"clinicAccountId\":\"acc-1\"", "[]", "null", "\"acc-1\"",
                                 "{\"clinicAccountId\":\"acc-1\"} {}"}) {
    // A folder per row, so that the search below finds just the file set aside in this round.
    testing::TempDir case_dir;
    const auto case_file = case_dir / kStationSettingsFileName;
    testing::write_text_file(case_file, text);
    // Starts out readable by everyone, so the 0600 expected on the kept file shows that its mode
    // was tightened and not merely carried over.
    std::filesystem::permissions(case_file, std::filesystem::perms(0644));

    const auto [settings, log] = read_logged(case_dir.path());
    EXPECT_EQ(settings.online_services_url, kDefaultOnlineServicesUrl) << text;
    EXPECT_EQ(settings.clinic_account_id, "") << text;
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(case_dir.path())) {
      if (entry.path() != case_file) aside.push_back(entry.path());
    }
    // Fatal, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u) << text;
    const std::string name = aside[0].filename().string();
    // The name carries the time in UTC with hyphens in place of colons, as in
    // station-settings.json.2024-05-01T10-00-00Z.bad.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(station-settings\.json\.\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.bad)")))
        << name;
    // The content is kept byte for byte, so settings can still be recovered by hand, even from a
    // file that was cut short.
    EXPECT_EQ(testing::read_text_file(aside[0]), text);
    EXPECT_EQ(std::filesystem::status(aside[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600)) << text;
    EXPECT_EQ(lines_with(log, "WARN"), 1u) << text << "\n" << log;
    // The warning gives the new file name, which is how a user finds the old content again.
    EXPECT_EQ(lines_with(log, fmt::format("{} is not a JSON object of settings: kept as {}", case_file.string(), name)), 1u)
        << log;
    EXPECT_EQ(log.find("acc-1"), std::string::npos) << log;

    // The new file holds every key with its default, and reads back without a warning.
    const auto written = nlohmann::json::parse(testing::read_text_file(case_file));
    // Six settings are written out; a new setting changes this number.
    EXPECT_EQ(written.size(), 6u);
    EXPECT_EQ(written.value("onlineServicesUrl", ""), kDefaultOnlineServicesUrl);
    EXPECT_EQ(read_logged(case_dir.path()).log, "") << text;
  }
}

// The names of kept files are exact to the second, and these two reads normally fall within the
// same one. The second file therefore needs a name of its own, or it would overwrite the first.
TEST_F(StationSettingsFile, TwoBadFilesInOneSecondAreBothKept) {
  testing::write_text_file(file, "first");
  read_logged(dir.path());
  // The first read has put a file of defaults here, which is overwritten to make it bad again.
  testing::write_text_file(file, "second");
  read_logged(dir.path());
  std::set<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path() != file) kept.insert(testing::read_text_file(entry.path()));
  }
  // Comparing contents rather than names leaves open how the second name is made distinct.
  EXPECT_EQ(kept, (std::set<std::string>{"first", "second"}));
}

TEST_F(StationSettingsFile, AFileThatCannotBeReadIsLeftAsItIsAndTheDefaultsServe) {
  // A folder in place of the file makes reading fail for every user; removing the read permission
  // would not stop root.
  std::filesystem::create_directory(file);
  const auto [settings, log] = read_logged(dir.path());
  EXPECT_EQ(settings.online_services_url, kDefaultOnlineServicesUrl);
  // Unreadable is not the same as malformed: nothing may be moved aside or replaced here.
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(lines_with(log, file.string() + " could not be read"), 1u) << log;
}

TEST_F(StationSettingsFile, AnEnvironmentAddressThatIsNotValidIsIgnoredWithAWarning) {
  testing::write_text_file(file, kGoodFile.dump());
  // A variable that is set but empty counts as an invalid address here, not as one that is absent.
  setenv("QUILLON_ONLINE_SERVICES_URL", "", 1);
  setenv("QUILLON_RELAY_URL", "relay", 1);
  const auto [settings, log] = read_logged(dir.path());
  unsetenv("QUILLON_ONLINE_SERVICES_URL");
  unsetenv("QUILLON_RELAY_URL");
  // The values come from the file and not from the defaults, so a bad override is dropped as if it
  // had not been set.
  EXPECT_EQ(settings.online_services_url, "https://a.example:8443/base");
  EXPECT_EQ(settings.relay_url, "wss://r.example");
  EXPECT_EQ(lines_with(log, "QUILLON_ONLINE_SERVICES_URL is not an https address; it is ignored"), 1u) << log;
  EXPECT_EQ(lines_with(log, "QUILLON_RELAY_URL is not empty or an http(s) or ws(s) address; it is ignored"), 1u) << log;
}

TEST(StationSettings, HostOfAnAddress) {
  EXPECT_EQ(url_host("https://services.example/updates"), "services.example");
  // The port stays part of the result.
  EXPECT_EQ(url_host("http://127.0.0.3:8443"), "127.0.0.3:8443");
  // Text without a scheme gives an empty host instead of an error, so callers have to expect that.
  EXPECT_EQ(url_host("no scheme"), "");
}

}  // namespace
}  // namespace quillon::platform
