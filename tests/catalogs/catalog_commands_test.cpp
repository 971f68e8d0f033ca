/*
 * Sends catalog commands with raw JSON bodies to a test server and compares the replies, mostly as
 * exact text, so key order, null results and error wording are all fixed here. One test takes nine
 * catalogs through the same life of an entry on one server; another checks refused arguments and a
 * failed insert; the last seeds systems with symptoms and switches them off. Steps within a test
 * build on the rows left by the steps before.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/command_server.hpp"

namespace quillon {
namespace {

using testing::CommandServer;

// What differs between catalogs in the shared test: the command prefix, the JSON name of the
// search argument, the JSON name of the count and the page size reported when nothing is found.
struct CommandFamily {
  std::string prefix;
  std::string search_key;
  std::string count_key;
  // Zero also marks the catalogs whose page size never exceeds the total: with one entry they
  // report 1, while the others report 20.
  int empty_page_size;
};

// Each catalog's five commands, called as the interface calls them, over /ipc.
TEST(CatalogCommands, EachCatalogListsCreatesRenamesAndDeletesThroughTheCommandSurface) {
  CommandServer server;
  const std::vector<CommandFamily> families = {
      {"allergies", "search", "patientsCount", 20}, {"chronic_illnesses", "search", "patientsCount", 20},
      {"complaints", "search", "visitsCount", 20},  {"diagnoses", "search", "visitsCount", 20},
      {"drugs", "search", "patientsCount", 20},     {"hospitals", "search", "operationsCount", 20},
      {"signs", "search", "visitsCount", 20},       {"surgeries", "models", "count", 0},
      {"tests", "search", "mentionCount", 0},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.prefix);
    // The same id serves all nine families on one server. Each family ends with a live entry, so
    // if two of them shared a table, the later one would fail its first check for an empty list.
    const std::string id = "1b4e28ba-2fa1-4d2b-883f-0016d3cca427";
    auto list = [&](const std::string& search) {
      // Doubled braces come out of fmt as single ones. The search is pasted in without JSON
      // escaping, so it must hold no quotes or backslashes.
      return server.call(f.prefix + "_list", fmt::format(R"({{"{}":"{}","page":1}})", f.search_key, search)).body;
    };
    EXPECT_EQ(list(""),
              fmt::format(R"({{"data":[],"page":1,"pageSize":{},"totalPages":0,"totalItems":0}})", f.empty_page_size));

    auto reply = server.call(f.prefix + "_create", fmt::format(R"({{"data":{{"id":"{}","name":"Penicillin"}}}})", id));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    // The lower-case "pen" finds "Penicillin", so the search ignores ASCII case and matches part
    // of a name.
    EXPECT_EQ(list("pen"), fmt::format(R"({{"data":[{{"id":"{}","name":"Penicillin","{}":0}}],"page":1,"pageSize":{},)"
                                       R"("totalPages":1,"totalItems":1}})",
                                       id, f.count_key, f.empty_page_size == 0 ? 1 : 20));
    EXPECT_EQ(server.call(f.prefix + "_list_all").body, fmt::format(R"([{{"id":"{}","name":"Penicillin"}}])", id));

    EXPECT_EQ(
        server.call(f.prefix + "_update", fmt::format(R"({{"data":{{"id":"{}","name":"Amoxicillin"}}}})", id)).body,
        "null");
    EXPECT_EQ(server.call(f.prefix + "_list_all").body, fmt::format(R"([{{"id":"{}","name":"Amoxicillin"}}])", id));

    EXPECT_EQ(server.call(f.prefix + "_delete", fmt::format(R"({{"id":"{}"}})", id)).body, "null");
    EXPECT_EQ(server.call(f.prefix + "_list_all").body, "[]");
    EXPECT_EQ(list(""),
              fmt::format(R"({{"data":[],"page":1,"pageSize":{},"totalPages":0,"totalItems":0}})", f.empty_page_size));

    // Another id, the same name: the first entry comes back.
    server.call(f.prefix + "_create", R"({"data":{"id":"another","name":"Amoxicillin"}})");
    // The name is matched as the rename left it, and the id "another" is not stored.
    EXPECT_EQ(server.call(f.prefix + "_list_all").body, fmt::format(R"([{{"id":"{}","name":"Amoxicillin"}}])", id));
  }
}

TEST(CatalogCommands, ArgumentsAreRefusedWithTheExactTexts) {
  CommandServer server;
  struct Case {
    std::string command;
    std::string body;
    std::string rejection;
  };
  // Each rejection is the whole response body, a JSON string with its own quotes. The page
  // 2147483648 is one more than an i32 holds, and the number 1 is not accepted as a boolean.
  const std::vector<Case> cases = {
      {"surgeries_list", R"({"search":"","page":1})",
       R"("invalid args `models` for command `surgeries_list`: command surgeries_list missing required key models")"},
      {"tests_list", R"({"models":"","page":1})",
       R"("invalid args `search` for command `tests_list`: command tests_list missing required key search")"},
      {"drugs_list", R"({"search":"","page":2147483648})",
       R"("invalid args `page` for command `drugs_list`: invalid value: integer `2147483648`, expected i32")"},
      {"signs_create", R"({"data":{"id":"x"}})",
       R"("invalid args `data` for command `signs_create`: missing field `name`")"},
      {"systems_set_system_is_active", R"({"id":"x","isActive":1})",
       R"("invalid args `isActive` for command `systems_set_system_is_active`: invalid type: integer `1`, expected a boolean")"},
  };
  for (const auto& c : cases) {
    const auto reply = server.call(c.command, c.body);
    EXPECT_EQ(reply.status, 400) << c.command;
    EXPECT_EQ(reply.body, c.rejection) << c.command;
  }
  // The largest page is answered, empty, with its number echoed.
  EXPECT_EQ(server.call("surgeries_list", R"({"models":"","page":2147483647})").body,
            R"({"data":[],"page":2147483647,"pageSize":0,"totalPages":0,"totalItems":0})");
  // A failure inside the work (a new name under a taken id) is a rejection with a text.
  server.call("drugs_create", R"({"data":{"id":"d1","name":"A"}})");
  const auto failed = server.call("drugs_create", R"({"data":{"id":"d1","name":"B"}})");
  EXPECT_EQ(failed.status, 400);
  // Only the opening quote of the JSON string is checked, which leaves the wording of the failure
  // open.
  EXPECT_TRUE(failed.body.starts_with(R"(")")) << failed.body;
}

TEST(CatalogCommands, ReviewOfSystemsSeedListAndSwitches) {
  CommandServer server;
  const std::string seed = R"({"data":[{"id":"s1","name":"Eyes","symptoms":["Redness","Itching"]}]})";
  EXPECT_EQ(server.call("systems_seed_systems", seed).body, "null");
  EXPECT_EQ(server.call("systems_seed_systems", seed).body, "null");
  const std::string listed = server.call("systems_list").body;
  // This must stop the test on failure, because the offsets below rely on this beginning.
  ASSERT_TRUE(listed.starts_with(R"([{"id":"s1","name":"Eyes","isActive":true,"symptoms":[{"id":")")) << listed;
  // The system's own "id" key starts at offset 2, so searching from 10 finds the first symptom's.
  // The pattern is 6 characters long, so adding 6 lands on the id itself, a 36-character UUID.
  const auto at = listed.find(R"("id":")", 10) + 6;
  const std::string symptom = listed.substr(at, 36);

  EXPECT_EQ(server.call("systems_set_system_is_active", R"({"id":"s1","isActive":false})").body, "null");
  EXPECT_EQ(
      server.call("symptoms_set_symptom_is_active", fmt::format(R"({{"id":"{}","isActive":false}})", symptom)).body,
      "null");
  const std::string after = server.call("systems_list").body;
  EXPECT_TRUE(after.starts_with(fmt::format(
      R"([{{"id":"s1","name":"Eyes","isActive":false,"symptoms":[{{"id":"{}","label":"Redness","isActive":false}},)",
      symptom)))
      << after;
  // Switching off the system and "Redness" leaves "Itching" active: neither switch spreads to the
  // other symptom.
  EXPECT_TRUE(after.ends_with(R"("label":"Itching","isActive":true}]}])")) << after;
}

}  // namespace
}  // namespace quillon
