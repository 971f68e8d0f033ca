/*
 * Runs the instruction sheet commands against a test server, from create through update, retrieve
 * and list to delete. Content must come back exactly as sent, whatever markup it holds. Ids decide
 * the outcome: create fails with 400 on a taken id and retrieve on an unknown one, while update
 * and delete answer null even when no row matches.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "prescribing/prescribing_support.hpp"

namespace quillon {
namespace {

using testing::PrescribingServer;

std::string sheet(const std::string& id, const std::string& title, const std::string& content) {
  return nlohmann::json{{"data", {{"id", id}, {"title", title}, {"content", content}}}}.dump();
}

TEST(InstructionSheets, StoreTheHtmlAsSentAndListInOrderOfCreation) {
  PrescribingServer server;
  EXPECT_EQ(server.call("instructions_list").body, "[]");
  // Markup, quotes, backslashes, line breaks and a script are stored as sent: the interface
  // sanitizes when it renders.
  const std::string body =
      "<h1 class=\"t\">Après l'opération</h1>\r\n<p>\\n \"quoted\" &amp; <b>bold</b></p>"
      "<script>alert(1)</script><p dir=\"rtl\">لا تأكل</p>" +
      std::string(100000, 'x');
  // s2 is created before s1, so a list sorted by id would show them the other way round.
  EXPECT_EQ(server.call("instructions_create", sheet("s2", "Diet", body)).body, "null");
  EXPECT_EQ(server.call("instructions_create", sheet("s1", "Wound care", "")).body, "null");
  // The added exclamation mark tells the updated content from the created one, and the list below
  // shows that an update does not move a sheet.
  EXPECT_EQ(server.call("instructions_update", sheet("s2", "Diet after surgery", body + "!")).body, "null");

  const auto retrieved = nlohmann::json::parse(server.call("instructions_retrieve", R"({"id":"s2"})").body);
  EXPECT_EQ(retrieved.at("content").get<std::string>(), body + "!");
  // The table is read directly as well, so content altered on storing and restored on reading
  // would not pass.
  EXPECT_EQ(server.texts("SELECT content FROM instructions WHERE id = 's2'").at(0), body + "!");

  const auto list = nlohmann::json::parse(server.call("instructions_list").body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).at("title"), "Diet after surgery");
  EXPECT_EQ(list.at(1), nlohmann::json::parse(R"({"id":"s1","title":"Wound care","content":""})"));
}

TEST(InstructionSheets, UnknownIdsAndTakenIds) {
  PrescribingServer server;
  server.call("instructions_create", sheet("s1", "Diet", "<p>a</p>"));
  const auto missing = server.call("instructions_retrieve", R"({"id":"none"})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"("No instruction sheet has the id \"none\"")");
  // A create under a taken id fails and the sheet keeps its title and body.
  EXPECT_EQ(server.call("instructions_create", sheet("s1", "Other", "<p>b</p>")).status, 400);
  EXPECT_EQ(server.call("instructions_update", sheet("none", "X", "")).body, "null");
  // The whole reply is compared, which shows that the refused create left the sheet alone and that
  // updating an unknown id did not add one.
  EXPECT_EQ(server.call("instructions_list").body, R"([{"id":"s1","title":"Diet","content":"<p>a</p>"}])");
  EXPECT_EQ(server.call("instructions_delete", R"({"id":"s1"})").body, "null");
  EXPECT_EQ(server.call("instructions_delete", R"({"id":"s1"})").body, "null");
  EXPECT_EQ(server.call("instructions_retrieve", R"({"id":"s1"})").status, 400);
  EXPECT_EQ(server.call("instructions_list").body, "[]");
}

}  // namespace
}  // namespace quillon
