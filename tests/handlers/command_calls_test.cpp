/*
 * Sends real HTTP calls through CommandServer and compares the status and the exact reply text.
 * Each test builds its own server over a fresh database, so tests share no stored state, while
 * calls inside one test run against the same data and their order matters. The fresh-settings
 * texts play two parts: they are the base from which call arguments are made, and they are the
 * reply expected when nothing has been written. The cases move from calls refused before any work,
 * through accepted and concurrent calls, to failures raised by the database itself.
 */
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "handlers/command_server.hpp"

namespace quillon {
namespace {

using testing::CommandServer;

// Dumps the text as a JSON string, quotes and escapes included, because a rejection's body is
// itself JSON. A message holding `string "5"` is therefore compared as `string \"5\"`.
std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

// Both the base for `data` arguments and the exact bytes get_settings answers on a new database.
// It is compared as text, so the member order and the absence of spaces count.
const std::string kFreshSettings =
    R"({"locale":"en","defaultVisitPrice":0,"patientFields":["fullName","gender","birthDate","phoneNumber",)"
    R"("address","maritalStatus","job","chronicIllnesses","allergies","surgeries"],"weekendDays":["5"],)"
    R"("showVitalSigns":true,"showBodyMeasurements":false,"showComplaints":true,"showExamination":true,)"
    R"("showEyesightExamination":true})";

const std::string kFreshRxSettings =
    R"({"prefix":"الدكتور","doctorName":"","speciality":"","phoneNumber":"","address":"",)"
    R"("legalRegistration":"","certificates":[],"nameFontFamily":"Tajawal","nameFontSize":42,"theme":"Dark",)"
    R"("specialityFontFamily":"Tajawal","specialityFontSize":18,"margin":0,"footerNote":"",)"
    R"("printPaperTemplatePath":"","printPaperMode":"Base","showAddress":true,"showPhoneNumber":true,)"
    R"("showLegalRegistration":false,"showDiagnoses":false,"showFooterNote":false,"showVitalSigns":false,)"
    R"("showBodyMeasurement":false})";

// `fresh` as a `data` argument, with one member replaced (or removed, given nothing).
std::string data_argument(const std::string& fresh, const std::string& key, std::optional<nlohmann::json> value) {
  // The parsed object keeps its keys sorted, so the argument's member order differs from the
  // literal's. That is harmless, as members are looked up by name.
  auto data = nlohmann::json::parse(fresh);
  // Passing nullptr gives an optional that holds JSON null, so the member is sent as null. Only
  // std::nullopt takes the member out. The two lead to different rejections: "invalid type: null"
  // and "missing field".
  if (value) {
    data[key] = *value;
  } else {
    data.erase(key);
  }
  // The double braces make an object with one member, {"data":{...}}, and not an array.
  return nlohmann::json{{"data", data}}.dump();
}

// The fresh settings, or print-layout settings, with one member replaced or removed.
std::string settings_argument(const std::string& key, std::optional<nlohmann::json> value) {
  return data_argument(kFreshSettings, key, std::move(value));
}
std::string rx_argument(const std::string& key, std::optional<nlohmann::json> value) {
  return data_argument(kFreshRxSettings, key, std::move(value));
}

// The whole table runs against one server, so a rejected call that still wrote something shows up
// in the two reads at the end.
TEST(CommandCalls, RejectEveryMalformedCallWithItsExactTextAndWriteNothing) {
  CommandServer server;
  // `target` goes into the URL unencoded and `reply` is the complete body, not a fragment of it.
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string reply;
  };
  // Names match by exact case, and `%20` is decoded first, which is why that message has two
  // spaces before "not found". An empty body, an array and a miscased key all count as a missing
  // key, while null counts as present with the wrong type. For an i32, a fraction is a type error
  // even when whole (2.0), but an integer out of range is a value error: 3000000000 is above
  // 2147483647, and -2147483649 is one below the minimum.
  const std::vector<Case> cases = {
      {"Get_settings", "{}", 404, json_text("Command Get_settings not found")},
      {"get_settings%20", "{}", 404, json_text("Command get_settings  not found")},
      {"get_Settings", "{}", 404, json_text("Command get_Settings not found")},
      {"set_locale", "{}", 400,
       json_text("invalid args `locale` for command `set_locale`: command set_locale missing required key locale")},
      {"set_locale", "", 400,
       json_text("invalid args `locale` for command `set_locale`: command set_locale missing required key locale")},
      {"set_locale", R"(["en"])", 400,
       json_text("invalid args `locale` for command `set_locale`: command set_locale missing required key locale")},
      {"set_locale", R"({"Locale":"en"})", 400,
       json_text("invalid args `locale` for command `set_locale`: command set_locale missing required key locale")},
      {"set_locale", R"({"locale":null})", 400,
       json_text("invalid args `locale` for command `set_locale`: invalid type: null, expected string or map")},
      {"set_locale", R"({"locale":"kr"})", 400,
       json_text("invalid args `locale` for command `set_locale`: unknown variant `kr`, expected `en` or `ar`")},
      {"set_locale", R"({"locale":"EN"})", 400,
       json_text("invalid args `locale` for command `set_locale`: unknown variant `EN`, expected `en` or `ar`")},
      {"upload_template", R"({"path":null})", 400,
       json_text("invalid args `path` for command `upload_template`: invalid type: null, expected a string")},
      {"upload_template", R"({"path":7})", 400,
       json_text("invalid args `path` for command `upload_template`: invalid type: integer `7`, expected a string")},
      {"set_settings", settings_argument("defaultVisitPrice", 12.5), 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: floating point `12.5`, expected i32")},
      {"set_settings", settings_argument("defaultVisitPrice", 2.0), 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: floating point `2.0`, expected i32")},
      {"set_settings", settings_argument("defaultVisitPrice", 3000000000LL), 400,
       json_text("invalid args `data` for command `set_settings`: invalid value: integer `3000000000`, expected i32")},
      {"set_settings", settings_argument("defaultVisitPrice", -2147483649LL), 400,
       json_text("invalid args `data` for command `set_settings`: invalid value: integer `-2147483649`, expected i32")},
      {"set_settings", settings_argument("defaultVisitPrice", "5"), 400,
       json_text(R"(invalid args `data` for command `set_settings`: invalid type: string "5", expected i32)")},
      {"set_settings", settings_argument("showVitalSigns", nullptr), 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: null, expected a boolean")},
      {"set_settings", settings_argument("weekendDays", nlohmann::json::array({5})), 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: integer `5`, expected a string")},
      {"set_settings", settings_argument("showEyesightExamination", std::nullopt), 400,
       json_text("invalid args `data` for command `set_settings`: missing field `showEyesightExamination`")},
      {"set_settings", R"({"data":"settings"})", 400,
       json_text(R"(invalid args `data` for command `set_settings`: invalid type: string "settings", expected struct Settings)")},
      {"set_settings", R"({"data":[]})", 400,
       json_text("invalid args `data` for command `set_settings`: invalid length 0, expected struct Settings with 9 "
                 "elements")},
      // A record's keys are visited in ascending order, and a missing member is found only after them.
      {"set_settings", R"({"data":{"locale":5,"defaultVisitPrice":1.5}})", 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: floating point `1.5`, expected i32")},
      {"set_settings", R"({"data":{"showVitalSigns":null}})", 400,
       json_text("invalid args `data` for command `set_settings`: invalid type: null, expected a boolean")},
      {"set_settings", R"({"data":{"showVitalSigns":true}})", 400,
       json_text("invalid args `data` for command `set_settings`: missing field `locale`")},
      {"set_rx_settings", rx_argument("printPaperTemplatePath", std::nullopt), 400,
       json_text("invalid args `data` for command `set_rx_settings`: missing field `printPaperTemplatePath`")},
      {"set_rx_settings", rx_argument("nameFontSize", 12.5), 400,
       json_text("invalid args `data` for command `set_rx_settings`: invalid type: floating point `12.5`, expected i32")},
      {"set_settings_patient_fields", R"({"data":"fullName"})", 400,
       json_text(R"(invalid args `data` for command `set_settings_patient_fields`: invalid type: string "fullName", expected a sequence)")},
      {"set_settings_patient_fields", R"({"data":{}})", 400,
       json_text("invalid args `data` for command `set_settings_patient_fields`: invalid type: map, expected a sequence")},
  };
  for (const auto& c : cases) {
    const auto reply = server.call(c.target, c.body);
    // The target and body are printed on failure because the loop gives no other hint of which
    // case broke.
    EXPECT_EQ(reply.status, c.status) << c.target << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.target << " " << c.body;
  }
  // Non-finite numbers and malformed text never reach a command.
  for (const std::string body : {R"({"data":{"defaultVisitPrice":1e400}})", R"({"data":)", "NaN"}) {
    // 1e400 is too large for a double, the second text stops after the colon, and NaN is not JSON
    // at all, so each fails while the body is being parsed.
    const auto reply = server.call("set_settings", body);
    EXPECT_EQ(reply.status, 400) << body;
    // Only the start is compared, since the rest differs with each text. The body must still be a
    // JSON string, or get<std::string> throws and fails the test.
    EXPECT_TRUE(nlohmann::json::parse(reply.body).get<std::string>().starts_with("Invalid JSON body")) << reply.body;
  }
  // Both records must still equal their initial text byte for byte after all the rejections above.
  EXPECT_EQ(server.call("get_settings").body, kFreshSettings);
  EXPECT_EQ(server.call("get_rx_settings").body, kFreshRxSettings);
}

TEST(CommandCalls, IgnoreKeysTheCommandDoesNotDeclare) {
  CommandServer server;
  struct Case {
    std::string target;
    std::string body;
  };
  // A command without arguments accepts even an array as its body. The last case also shows that
  // set_settings stores "kr" as a locale, although set_locale refuses that value. It has to come
  // last: it replaces the "ar" saved by the first case, and the read below expects its values.
  const std::vector<Case> cases = {
      {"set_locale", R"({"locale":"ar","handle":5,"extra":true})"},
      {"app_data", R"({"handle":{"window":"main"}})"},
      {"get_settings", "[1,2]"},
      {"set_settings", R"({"data":{"id":0,"locale":"kr","defaultVisitPrice":-1,"patientFields":[],"weekendDays":[],)"
                       R"("showVitalSigns":false,"showBodyMeasurements":true,"showComplaints":false,)"
                       R"("showExamination":false,"showEyesightExamination":false}})"},
  };
  for (const auto& c : cases) {
    const auto reply = server.call(c.target, c.body);
    EXPECT_EQ(reply.status, 200) << c.target << " " << reply.body;
  }
  // The undeclared `id` is gone, and the members come back in the record's own order rather than
  // sorted.
  EXPECT_EQ(server.call("get_settings").body,
            R"({"locale":"kr","defaultVisitPrice":-1,"patientFields":[],"weekendDays":[],"showVitalSigns":false,)"
            R"("showBodyMeasurements":true,"showComplaints":false,"showExamination":false,)"
            R"("showEyesightExamination":false})");
}

TEST(CommandCalls, FiftyCallsAtOnceAreEachAnswered) {
  CommandServer server;
  // Declared after the server so that it is destroyed first. A future from std::async waits for
  // its task when destroyed, so no task can outlive the server it refers to.
  std::vector<std::future<CommandServer::Reply>> replies;
  for (int i = 0; i < 50; ++i) {
    // The async policy gives each call its own thread. Without it the calls could be deferred and
    // run one by one inside get(). `i` is copied because the loop goes on changing it.
    replies.push_back(std::async(std::launch::async, [&server, i] {
      switch (i % 5) {
        case 0: return server.call("get_settings");
        // Here i is 1, 6, 11 and so on, alternately odd and even, so "ar" and "en" are written in
        // turn while other calls read.
        case 1: return server.call("set_locale", i % 2 ? R"({"locale":"ar"})" : R"({"locale":"en"})");
        case 2: return server.call("app_data");
        case 3: return server.call("set_locale", R"({"locale":"kr"})");
        default: return server.call("get_rx_settings");
      }
    }));
  }
  for (int i = 0; i < 50; ++i) {
    const auto reply = replies[i].get();
    // Only the calls with the unknown locale fail: i = 3, 8, 13 and so on, ten of the fifty.
    EXPECT_EQ(reply.status, i % 5 == 3 ? 400 : 200) << i << " " << reply.body;
  }
}

TEST(CommandCalls, AFailingStatementRejectsTheCallAndTheNextCallIsServed) {
  CommandServer server;
  // Dropped through the server's own pool, so the next call meets a real SQLite error.
  db::execute(server.pool(), "DROP TABLE settings");
  const auto failed = server.call("get_settings");
  EXPECT_EQ(failed.status, 400);
  const auto rejection = nlohmann::json::parse(failed.body);
  // Asserted, not expected, because the next line reads the value as a string and would throw on
  // another type.
  ASSERT_TRUE(rejection.is_string());
  EXPECT_NE(rejection.get<std::string>().find("no such table: settings"), std::string::npos) << failed.body;

  const auto update = server.call("set_locale", R"({"locale":"ar"})");
  EXPECT_EQ(update.status, 400);
  EXPECT_TRUE(nlohmann::json::parse(update.body).is_string());

  // These do not need the dropped table, so they show that two failures in a row leave the server
  // answering.
  EXPECT_EQ(server.call("get_rx_settings").status, 200);
  EXPECT_EQ(server.call("app_data").status, 200);
}

TEST(CommandCalls, AMissingSettingsRowIsAFailureNotASave) {
  CommandServer server;
  // The table stays and only its row goes, so no statement fails by itself. The missing row has to
  // be noticed from the result.
  db::execute(server.pool(), "DELETE FROM rx_settings");
  EXPECT_EQ(server.call("set_rx_settings", rx_argument("doctorName", "Amal")).body,
            json_text("row 0 of rx_settings is missing"));
  // Still empty after the save, which shows that the refused save did not insert a row.
  EXPECT_EQ(server.call("get_rx_settings").body,
            json_text("no rows returned by a query that expected to return at least one row"));
}

}  // namespace
}  // namespace quillon
