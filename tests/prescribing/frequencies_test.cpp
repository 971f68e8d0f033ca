/*
 * Drives the frequency commands through a test server and checks both the replies and the rows
 * behind them. Premade prescription lines hold a frequency as text, not as an id, so the count of
 * mentions and the refusal to delete rest on comparing that text byte for byte. Names are treated
 * differently by each command: create ignores ASCII case when it looks for a duplicate, seed does
 * not, and update lets a name repeat.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "prescribing/prescribing_support.hpp"

namespace quillon {
namespace {

using testing::PrescribingServer;

std::string frequency(const std::string& id, const std::string& name, const std::string& shortcut) {
  return nlohmann::json{{"data", {{"id", id}, {"name", name}, {"shortcut", shortcut}}}}.dump();
}

// Premade prescription lines carrying these frequency texts.
void premade_lines(PrescribingServer& server, const std::vector<std::string>& frequencies) {
  // OR IGNORE lets a test call this more than once on the same server: the medication and the
  // prescription that the lines refer to are made only the first time.
  server.exec("INSERT OR IGNORE INTO medications (id, name) VALUES ('med', 'Aspirin')");
  server.exec("INSERT OR IGNORE INTO premade_prescriptions (id, name) VALUES ('pp', 'Cold')");
  // The counter is static, so line ids go on from call to call (pl-1, pl-2 and so on) and a second
  // call does not collide with the first.
  static int line = 0;
  for (const auto& text : frequencies) {
    server.exec(
        "INSERT INTO premade_prescriptions__medications (id, premade_prescription_id, medication_id, frequency, "
        "note) VALUES (?, 'pp', 'med', ?, '')",
        {fmt::format("pl-{}", ++line), text});
  }
}

// Gives each row as name|shortcut|mentions in the order of the reply, so one comparison checks
// both content and sorting.
std::vector<std::string> listed(PrescribingServer& server) {
  std::vector<std::string> rows;
  for (const auto& f : nlohmann::json::parse(server.call("frequencies_list").body)) {
    rows.push_back(fmt::format("{}|{}|{}", f.at("name").get<std::string>(), f.at("shortcut").get<std::string>(),
                               f.at("premadePrescriptionsMentions").get<int>()));
  }
  return rows;
}

TEST(Frequencies, ListByShortcutThenNameWithByteExactMentions) {
  PrescribingServer server;
  EXPECT_EQ(server.call("frequencies_list").body, "[]");
  for (const auto& [id, name, shortcut] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"f1", "Twice daily", "b"}, {"f2", "Once daily", "a"}, {"f3", "As needed", ""},
           {"f4", "At night", "b"}, {"f5", "Before meals", "B"}}) {
    EXPECT_EQ(server.call("frequencies_create", frequency(id, name, shortcut)).body, "null");
  }
  premade_lines(server, {"Twice daily", "Twice daily", "Twice daily", "twice daily", "Once daily"});
  // Shortcuts sort by byte value: the empty one, then B (0x42), a (0x61) and b (0x62). At night
  // and Twice daily share b, so the name decides. The line with a lowercase twice daily is not
  // counted, which leaves 3 mentions out of four similar lines.
  EXPECT_EQ(listed(server), (std::vector<std::string>{"As needed||0", "Before meals|B|0", "Once daily|a|1",
                                                      "At night|b|0", "Twice daily|b|3"}));
  // Compared as a whole object, so an extra or missing key would fail as well.
  const auto first = nlohmann::json::parse(server.call("frequencies_list").body).at(0);
  EXPECT_EQ(first, nlohmann::json::parse(
                       R"({"id":"f3","name":"As needed","shortcut":"","premadePrescriptionsMentions":0})"));
}

TEST(Frequencies, ANameIsADuplicateOnlyWhenEqualIgnoringAsciiCase) {
  PrescribingServer server;
  server.call("frequencies_create", frequency("f1", "Every 8 hours", "e"));
  struct Case {
    std::string name;
    bool added;
  };
  // The cases share one table, and rows added by earlier ones stay. Used as a LIKE pattern, Every
  // % hours would match the stored Every 8 hours and be skipped as a duplicate, and % alone would
  // match any name.
  const std::vector<Case> cases = {
      {"Every 8 hours", false},
      {"EVERY 8 HOURS", false},
      {"every 8 hours", false},
      // Wildcard characters are plain characters.
      {"Every _ hours", true},
      {"Every % hours", true},
      {"Every 8 hours ", true},
      {"%", true},
      // Case folding is for the ASCII letters only.
      {"ÉVERY 8 HOURS", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Create answers null for a skipped duplicate too, so only the row count tells the two
    // outcomes apart.
    const auto before = server.count("SELECT COUNT(*) FROM frequencies");
    // The id is built from the name and differs in every case, so a row left out can only be due
    // to its name.
    EXPECT_EQ(server.call("frequencies_create", frequency("id " + c.name, c.name, "")).body, "null");
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM frequencies"), before + (c.added ? 1 : 0));
  }
  // The first one keeps its id and shortcut.
  EXPECT_EQ(server.texts("SELECT id || ':' || shortcut FROM frequencies WHERE name = 'Every 8 hours'"),
            (std::vector<std::string>{"f1:e"}));
}

TEST(Frequencies, AFrequencyInUseIsNotDeleted) {
  PrescribingServer server;
  server.call("frequencies_create", frequency("f1", "Every 8 hours", "e"));
  server.call("frequencies_create", frequency("f2", "Once daily", "o"));
  // Two lines match f1 exactly and the third differs in case, hence the 2 in the message. The
  // third does not hold f1 back at the end either: once the two exact lines are gone, the same
  // delete goes through.
  premade_lines(server, {"Every 8 hours", "Every 8 hours", "every 8 hours"});

  const auto refused = server.call("frequencies_delete", R"({"id":"f1"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"("This frequency mentioned in 2 premade prescription, you will need first to remove it from all )"
            R"(premade prescriptions to delete from here")");
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM frequencies WHERE id = 'f1'"), 1);

  EXPECT_EQ(server.call("frequencies_delete", R"({"id":"f2"})").body, "null");
  // Deleting an id that is already gone or never existed gets the same reply as a real delete, so
  // a request may be repeated.
  EXPECT_EQ(server.call("frequencies_delete", R"({"id":"f2"})").body, "null");
  EXPECT_EQ(server.call("frequencies_delete", R"({"id":"none"})").body, "null");
  server.exec("DELETE FROM premade_prescriptions__medications WHERE frequency = 'Every 8 hours'");
  EXPECT_EQ(server.call("frequencies_delete", R"({"id":"f1"})").body, "null");
  EXPECT_EQ(server.call("frequencies_list").body, "[]");
  // The lines keep their text.
  EXPECT_EQ(server.texts("SELECT frequency FROM premade_prescriptions__medications"),
            (std::vector<std::string>{"every 8 hours"}));
}

TEST(Frequencies, UpdateAndSeed) {
  PrescribingServer server;
  server.call("frequencies_create", frequency("f1", "Once daily", "o"));
  server.call("frequencies_create", frequency("f2", "Twice daily", "t"));
  // An update may take another row's name; an unknown id changes nothing.
  EXPECT_EQ(server.call("frequencies_update", frequency("f2", "Once daily", "x")).body, "null");
  EXPECT_EQ(server.call("frequencies_update", frequency("none", "Other", "y")).body, "null");
  EXPECT_EQ(listed(server), (std::vector<std::string>{"Once daily|o|0", "Once daily|x|0"}));

  // Seeding compares byte for byte with the names there before; new names repeat as sent.
  EXPECT_EQ(server.call("frequencies_seed", R"({"data":[{"id":"s1","name":"Once daily","shortcut":"1"},
      {"id":"s2","name":"once daily","shortcut":"2"},{"id":"s3","name":"At night","shortcut":"n"},
      {"id":"s4","name":"At night","shortcut":"m"}]})")
                .body,
            "null");
  // s1 is skipped because Once daily is already there, while once daily differs in one byte and is
  // stored. s3 and s4 share a name but are not compared with each other, so both go in. Two rows
  // plus three make five, sorted by the shortcuts 2, m, n, o, x.
  EXPECT_EQ(listed(server), (std::vector<std::string>{"once daily|2|0", "At night|m|0", "At night|n|0",
                                                      "Once daily|o|0", "Once daily|x|0"}));
  EXPECT_EQ(server.call("frequencies_seed", R"({"data":[]})").body, "null");
  // A seed that fails on one record stores none of them.
  const auto failed = server.call("frequencies_seed", R"({"data":[{"id":"s5","name":"Weekly","shortcut":"w"},
      {"id":"s2","name":"Monthly","shortcut":"m"}]})");
  EXPECT_EQ(failed.status, 400);
  // The id s2 is taken since the first seed, so the second record fails and Weekly, valid by
  // itself, must be undone with it.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM frequencies"), 5);
}

}  // namespace
}  // namespace quillon
