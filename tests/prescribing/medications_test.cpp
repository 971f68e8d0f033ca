/*
 * Tests the medication commands end to end: JSON text goes in through server.call, and the status,
 * the reply body and the rows left in the database are checked. Rows needed beforehand are mostly
 * inserted directly through PrescribingServer, and each test works on an instance of its own.
 * Expected orders and figures follow from how many visit lines name a medication, so one more line
 * in a setup shifts several of them. Deleted medications stay in the table, which is why table
 * counts and list counts differ.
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

// Keeps the order of the array, so comparing the result checks the sort as well as the content. A
// row without a string under "name" throws and fails the test.
std::vector<std::string> names_of(const nlohmann::json& medications) {
  std::vector<std::string> names;
  for (const auto& medication : medications) names.push_back(medication.at("name").get<std::string>());
  return names;
}

// Four live medications with 0, 1, 2 and 3 visit lines, and a deleted one with the most lines.
class SortedMedications : public ::testing::Test {
 protected:
  // Runs on a new fixture object for each TEST_F, so changes made by one test do not reach the
  // next. The insert order matches none of the four sort orders, so a list that ignored the sort
  // would be noticed.
  void SetUp() override {
    server.medication("m-zinc", "Zinc");
    server.medication("m-apple", "apple");
    server.medication("m-betadine", "Betadine");
    server.medication("m-arabic", "باراسيتامول");
    server.medication("m-gone", "Gone", true);
    server.visit_prescribing("v1", {"m-apple", "m-apple", "m-apple"});
    server.visit_prescribing("v2", {"m-zinc", "m-betadine"});
    server.visit_prescribing("v3", {"m-zinc"});
    server.visit_prescribing("v4", {"m-gone", "m-gone", "m-gone", "m-gone"});
  }

  // Returns the parsed reply for one page. The status check does not stop the helper: on a refusal
  // the body, a JSON string, is still parsed, and the caller's at() then throws. The message of
  // the status check shows the body.
  nlohmann::json list(const std::string& sort_by, int page = 1, const std::string& search = "") {
    const auto reply = server.call(
        "medications_list", nlohmann::json{{"page", page}, {"search", search}, {"sortBy", sort_by}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return nlohmann::json::parse(reply.body);
  }

  // The unpaged command answers with a bare array, while the paged one wraps its rows in "data".
  nlohmann::json list_all(const std::string& sort_by) {
    const auto reply = server.call("medications_list_all", nlohmann::json{{"sortBy", sort_by}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return nlohmann::json::parse(reply.body);
  }

  PrescribingServer server;
};

TEST_F(SortedMedications, EachSortValueOrdersBothListsAsNamed) {
  struct Case {
    std::string sort_by;
    std::vector<std::string> names;
  };
  // Names compare byte by byte: capitals before small letters, Latin before Arabic.
  const std::vector<Case> cases = {
      {"name ASC", {"Betadine", "Zinc", "apple", "باراسيتامول"}},
      {"name DESC", {"باراسيتامول", "apple", "Zinc", "Betadine"}},
      {"mentions ASC", {"باراسيتامول", "Betadine", "Zinc", "apple"}},
      {"mentions DESC", {"apple", "Zinc", "Betadine", "باراسيتامول"}},
  };
  // Both commands are held to the same expected names, so their orders cannot drift apart. The
  // mentions behind them are apple 3, Zinc 2, Betadine 1 and the Arabic name 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort_by);
    const auto page = list(c.sort_by);
    EXPECT_EQ(names_of(page.at("data")), c.names);
    // With 4 rows in total pageSize is 4, while the paging test below expects 20 even on a last
    // page of 5 rows. The smaller of 20 and the total fits both.
    EXPECT_EQ(page.at("pageSize"), 4);
    EXPECT_EQ(page.at("totalItems"), 4);
    EXPECT_EQ(names_of(list_all(c.sort_by)), c.names);
  }
  const auto all = list_all("mentions DESC");
  // Compares the whole object, so a missing or additional key fails too.
  EXPECT_EQ(all.at(0), (nlohmann::json{{"id", "m-apple"}, {"name", "apple"}, {"mentions", 3}}));
  EXPECT_EQ(all.at(3).at("mentions"), 0);
}

TEST_F(SortedMedications, AnyOtherSortTextIsRefusedAndTheTableStaysWhole) {
  // The match has to be exact, without trimming or case folding. The near misses differ from a
  // valid value in case, in blanks or by a missing half; the others name another column or carry
  // further SQL.
  const std::vector<std::string> refused = {
      "name asc",
      "Name ASC",
      "NAME ASC",
      " name ASC",
      "name ASC ",
      "name  ASC",
      "name\tASC",
      "name",
      " ASC",
      "",
      "id ASC",
      "mentions",
      "name ASC, mentions DESC",
      "name ASC; DROP TABLE medications; --",
      "(SELECT 1); DELETE FROM medications",
      "name ASC LIMIT 1 --",
  };
  for (const auto& sort_by : refused) {
    SCOPED_TRACE(sort_by);
    for (const auto& [command, body] :
         std::vector<std::pair<std::string, nlohmann::json>>{
             {"medications_list", {{"page", 1}, {"search", ""}, {"sortBy", sort_by}}},
             {"medications_list_all", {{"sortBy", sort_by}}}}) {
      const auto reply = server.call(command, body.dump());
      EXPECT_EQ(reply.status, 400) << command;
      // The reply body is itself a JSON string, hence the outer quotes and the literal backslashes
      // inside the raw strings.
      EXPECT_EQ(reply.body,
                R"("The medications can be sorted by \"name ASC\", \"name DESC\", \"mentions ASC\" or )"
                R"(\"mentions DESC\" only")")
          << command;
    }
  }
  // Direct counts include the deleted medication: 4 live and 1 deleted make 5, and the visit lines
  // are 3 + 2 + 1 + 4 = 10.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications"), 5);
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM visits__medications"), 10);
  EXPECT_EQ(list("name ASC").at("totalItems"), 4);
}

TEST_F(SortedMedications, ASearchKeepsTheSortAndCountsOnlyMatches) {
  // "Gone" contains an n too, but is deleted, so Zinc with 2 mentions and Betadine with 1 remain.
  // The totals describe the matches, not the table.
  const auto page = list("mentions DESC", 1, "n");
  EXPECT_EQ(names_of(page.at("data")), (std::vector<std::string>{"Zinc", "Betadine"}));
  EXPECT_EQ(page.at("totalItems"), 2);
  EXPECT_EQ(page.at("pageSize"), 2);
  EXPECT_EQ(page.at("totalPages"), 1);
  // "_" is a LIKE wildcard; an apostrophe is plain text.
  EXPECT_EQ(names_of(list("name ASC", 1, "Z_n").at("data")), (std::vector<std::string>{"Zinc"}));
  // If the apostrophe ended the SQL string, the command would fail and the status check in list
  // would report it. A search without a match is an ordinary empty page.
  EXPECT_EQ(list("name ASC", 1, "o'clock").at("totalItems"), 0);
}

TEST(MedicationsPages, PagesOfEveryOrderNeitherOverlapNorSkip) {
  PrescribingServer server;
  // 45 medications in three groups of equal mentions and names that repeat, so that the ties
  // decide where pages are cut.
  for (int i = 0; i < 45; ++i) {
    // 17 and 45 share no factor, so each id comes up once, but out of order: 00, 17, 34, 06 and so
    // on. Neither insert order nor id order can then pass for the other.
    const auto id = fmt::format("m-{:02}", (i * 17) % 45);
    // Five names with 9 rows each. Sorted by name, the cut after row 20 falls inside the third
    // group, rows 19 to 27, and the cut after row 40 inside the fifth.
    server.medication(id, fmt::format("Name {}", i % 5));
    // 0, 1 or 2 lines in turn, which gives 15 medications for each count. The cuts after rows 20
    // and 40 fall inside the second and third group.
    std::vector<std::string> lines(static_cast<std::size_t>(i % 3), id);
    if (!lines.empty()) server.visit_prescribing("v-" + id, lines);
  }
  for (const std::string sort_by : {"name ASC", "name DESC", "mentions ASC", "mentions DESC"}) {
    SCOPED_TRACE(sort_by);
    std::vector<std::string> paged;
    for (int page = 1; page <= 3; ++page) {
      const auto reply = nlohmann::json::parse(
          server.call("medications_list", nlohmann::json{{"page", page}, {"search", ""}, {"sortBy", sort_by}}.dump())
              .body);
      EXPECT_EQ(reply.at("data").size(), page < 3 ? 20u : 5u);
      EXPECT_EQ(reply.at("pageSize"), 20);
      EXPECT_EQ(reply.at("totalPages"), 3);
      for (const auto& row : reply.at("data")) paged.push_back(row.at("id").get<std::string>());
    }
    std::vector<std::string> whole;
    for (const auto& row :
         nlohmann::json::parse(server.call("medications_list_all", nlohmann::json{{"sortBy", sort_by}}.dump()).body)) {
      whole.push_back(row.at("id").get<std::string>());
    }
    // The joined pages must equal the unpaged list id by id, so both commands have to break ties
    // in the same way.
    EXPECT_EQ(paged, whole);
    std::vector<std::string> distinct = paged;
    // std::unique compares neighbours only, so the copy is sorted first. It returns end() when no
    // id came twice.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  }
  // A page below 1 is the first page, with its number echoed.
  const auto zero = nlohmann::json::parse(
      server.call("medications_list", R"({"page":0,"search":"","sortBy":"name ASC"})").body);
  EXPECT_EQ(zero.at("page"), 0);
  EXPECT_EQ(zero.at("data").size(), 20u);
}

TEST(MedicationsCounts, VisitLinesAreMentionsAndTheStatisticsTakeTheTopThree) {
  PrescribingServer server;
  // An empty database gives zeros and an empty array. Comparing the text also fixes the order of
  // the keys.
  EXPECT_EQ(server.call("medications_statistics").body,
            R"({"medicationsCount":0,"premadePrescriptionsCount":0,"mostCommon":[]})");
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"a", "Amoxicillin"}, {"b", "Brufen"}, {"c", "Cetirizine"}, {"d", "Diclofenac"}, {"e", "Esomeprazole"}}) {
    server.medication(id, name);
  }
  server.medication("gone", "Gone", true);
  // One visit naming Brufen on two lines counts two.
  server.visit_prescribing("v1", {"b", "b", "a"});
  server.visit_prescribing("v2", {"c", "b", "gone", "gone", "gone", "gone"});
  // After this visit the lines are Brufen 3, Cetirizine 2, Amoxicillin 1, Diclofenac 1 and
  // Esomeprazole 0.
  server.visit_prescribing("v3", {"c", "d"});
  server.exec("INSERT INTO premade_prescriptions (id, name) VALUES ('pp', 'Cold')");
  // Has no lines and still counts in premadePrescriptionsCount.
  server.exec("INSERT INTO premade_prescriptions (id, name) VALUES ('pp2', 'Empty')");
  // Premade prescription lines are no mentions.
  server.exec(
      "INSERT INTO premade_prescriptions__medications (id, premade_prescription_id, medication_id, frequency, note) "
      "VALUES ('l1', 'pp', 'e', '', ''), ('l2', 'pp', 'e', '', ''), ('l3', 'pp', 'd', '', '')");

  const auto all = nlohmann::json::parse(server.call("medications_list_all", R"({"sortBy":"name ASC"})").body);
  // Parsed values are compared, so the order of keys is free but the order of rows is not.
  // Esomeprazole stays at 0 although two premade lines name it.
  EXPECT_EQ(all, nlohmann::json::parse(R"([
      {"id":"a","name":"Amoxicillin","mentions":1},{"id":"b","name":"Brufen","mentions":3},
      {"id":"c","name":"Cetirizine","mentions":2},{"id":"d","name":"Diclofenac","mentions":1},
      {"id":"e","name":"Esomeprazole","mentions":0}])"));

  // The deleted medication has the most lines and is not among them; of the two with one line,
  // the first by id is third.
  EXPECT_EQ(server.call("medications_statistics").body,
            R"({"medicationsCount":5,"premadePrescriptionsCount":2,"mostCommon":[{"name":"Brufen","count":3},)"
            R"({"name":"Cetirizine","count":2},{"name":"Amoxicillin","count":1}]})");

  // A revived medication shows its old lines again.
  server.call("medications_delete", R"({"id":"b"})");
  // Without Brufen the count falls from 5 to 4 and Diclofenac moves up to third place.
  EXPECT_EQ(server.call("medications_statistics").body,
            R"({"medicationsCount":4,"premadePrescriptionsCount":2,"mostCommon":[{"name":"Cetirizine","count":2},)"
            R"({"name":"Amoxicillin","count":1},{"name":"Diclofenac","count":1}]})");
  // The name belongs to the deleted row "b", so that row is revived and "new-id" is dropped. Its
  // three visit lines still point to "b", which brings the count of 3 back.
  EXPECT_EQ(server.call("medications_create", R"({"data":{"id":"new-id","name":"Brufen"}})").body, "null");
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications WHERE name = 'Brufen'"), 1);
  EXPECT_EQ(nlohmann::json::parse(server.call("medications_list_all", R"({"sortBy":"mentions DESC"})").body).at(0),
            (nlohmann::json{{"id", "b"}, {"name", "Brufen"}, {"mentions", 3}}));
}

TEST(MedicationsCommands, CreateRenameAndDeleteKeepTheCatalogRules) {
  PrescribingServer server;
  EXPECT_EQ(server.call("medications_create", R"({"data":{"id":"m1","name":"Aspirin"}})").body, "null");
  EXPECT_EQ(server.call("medications_update", R"({"data":{"id":"m1","name":"Aspirin 100"}})").body, "null");
  EXPECT_EQ(server.texts("SELECT name FROM medications"), (std::vector<std::string>{"Aspirin 100"}));
  EXPECT_EQ(server.call("medications_delete", R"({"id":"m1"})").body, "null");
  // The list is empty, yet the row is still in the table, marked as deleted. The create that
  // follows depends on it.
  EXPECT_EQ(server.call("medications_list_all", R"({"sortBy":"name ASC"})").body, "[]");
  // Created again by name: the deleted row comes back with its id, nothing is inserted.
  EXPECT_EQ(server.call("medications_create", R"({"data":{"id":"m2","name":"Aspirin 100"}})").body, "null");
  EXPECT_EQ(server.call("medications_list_all", R"({"sortBy":"name ASC"})").body,
            R"([{"id":"m1","name":"Aspirin 100","mentions":0}])");
  // Unknown ids change nothing and answer null.
  EXPECT_EQ(server.call("medications_update", R"({"data":{"id":"none","name":"X"}})").body, "null");
  EXPECT_EQ(server.call("medications_delete", R"({"id":"none"})").body, "null");
  // One row is left after two creates, a delete and two commands on unknown ids.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications"), 1);
}

}  // namespace
}  // namespace quillon
