/*
 * Replaces the lists attached to one visit through commands and reads them back as a session or
 * directly with SQL. Diagnoses, signs, tests and symptoms behave as sets that drop repeats, while
 * medications and complaints are sequences that keep repeats and order. Names point to shared
 * catalog rows, which are created when missing and outlast the list that brought them in. A
 * command that fails must leave both the lists and the catalog as they were, which the tests check
 * by comparing snapshots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visits/visits_support.hpp"

namespace quillon {
namespace {

using testing::VisitsServer;

// Sends an id that the server must not keep and a "ready" field that it accepts without complaint.
// The id cannot be left out, though: an item without one is refused.
nlohmann::json item(const std::string& name, const std::string& frequency, const std::string& note = "") {
  return {{"id", "ignored"}, {"name", name}, {"frequency", frequency}, {"note", note}, {"ready", true}};
}

nlohmann::json complaint(const std::string& name, int value, const std::string& type) {
  return {{"name", name}, {"durationValue", value}, {"durationType", type}};
}

// The test framework builds a new fixture object for each test, so each starts with its own
// server, one Checking visit and the small symptom catalog below.
class SessionLists : public ::testing::Test {
 protected:
  void SetUp() override {
    server.patient("p");
    server.visit("v", "p", "Checking");
    // The system row goes in first because the symptoms refer to it by id.
    server.exec("INSERT INTO systems (id, name) VALUES ('eyes', 'Eyes')");
    server.exec("INSERT INTO symptoms (id, system_id, label) VALUES ('blur', 'eyes', 'Blur'), "
                "('pain', 'eyes', 'Pain'), ('off', 'eyes', 'Off')");
    // An inactive symptom lets a test show that it can still be linked to a visit.
    server.exec("UPDATE symptoms SET is_active = FALSE WHERE id = 'off'");
  }

  nlohmann::json session() { return server.ok("visits_get_session", {{"id", "v"}}); }

  VisitsServer server;
};

TEST_F(SessionLists, NameListsKeepTheFirstOfEachNameAndCreateMissingEntries) {
  server.exec("INSERT INTO diagnoses (id, name, is_deleted) VALUES ('old', 'Old', TRUE)");
  // Repeats are dropped by exact spelling: "Flu", "Flu", "flu", "Old" become three links, since
  // "flu" differs in case. "Old" matches the deleted entry and reuses it instead of making a new
  // one.
  server.ok("visits_set_diagnoses", {{"id", "v"}, {"diagnosesNames", {"Flu", "Flu", "flu", "Old"}}});
  // A braced list of plain strings becomes a JSON array; it would become an object only if each
  // element were itself a pair starting with a string.
  server.ok("visits_set_positive_signs", {{"id", "v"}, {"signsNames", {"Rash", "Fever"}}});
  // "Rash" is also among the positive signs; the two lists are separate, so neither drops it on
  // account of the other.
  server.ok("visits_set_negative_signs", {{"id", "v"}, {"signsNames", {"Rash", "Cough", "Cough"}}});
  server.ok("visits_set_tests", {{"id", "v"}, {"tests", {"CBC", "CBC", "Urea"}}, {"note", "fasting"}});
  server.ok("visits_set_system_symptoms", {{"id", "v"}, {"value", {"blur", "off", "blur"}}});

  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__diagnoses"), 3);
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__negative_signs"), 2);
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__tests"), 2);
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__symptoms"), 2);
  // Links hold catalog ids; a deleted entry is linked and stays deleted.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__diagnoses WHERE diagnosis_id = 'old'"), 1);
  EXPECT_EQ(server.integer("SELECT is_deleted FROM diagnoses WHERE id = 'old'"), 1);
  // The two are "Flu" and "flu", both created by the command; the reused "Old" does not count
  // because it is still deleted.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM diagnoses WHERE is_deleted = FALSE"), 2);

  const auto read = session();
  // These lists are compared without regard to order. Sorting goes by character code, which puts
  // capitals first, so "flu" comes after "Old".
  auto sorted = [](nlohmann::json list) {
    std::vector<std::string> names = list.get<std::vector<std::string>>();
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(read["diagnosesNames"]), (std::vector<std::string>{"Flu", "Old", "flu"}));
  EXPECT_EQ(sorted(read["positiveSigns"]), (std::vector<std::string>{"Fever", "Rash"}));
  EXPECT_EQ(sorted(read["negativeSigns"]), (std::vector<std::string>{"Cough", "Rash"}));
  EXPECT_EQ(sorted(read["testsNames"]), (std::vector<std::string>{"CBC", "Urea"}));
  EXPECT_EQ(read["testsNote"], "fasting");
  EXPECT_EQ(sorted(read["symptomsIds"]), (std::vector<std::string>{"blur", "off"}));

  // A replacement keeps only the new list.
  server.ok("visits_set_positive_signs", {{"id", "v"}, {"signsNames", nlohmann::json::array()}});
  // The note is replaced together with the list, so an empty one clears "fasting".
  server.ok("visits_set_tests", {{"id", "v"}, {"tests", nlohmann::json::array()}, {"note", ""}});
  const auto replaced = session();
  EXPECT_EQ(replaced["positiveSigns"], nlohmann::json::array());
  // Emptying the positive signs must leave the negative ones alone, even though both held "Rash".
  EXPECT_EQ(sorted(replaced["negativeSigns"]), (std::vector<std::string>{"Cough", "Rash"}));
  EXPECT_EQ(replaced["testsNames"], nlohmann::json::array());
  EXPECT_EQ(replaced["testsNote"], "");
}

TEST_F(SessionLists, MedicationsAndComplaintsKeepEveryItemInOrder) {
  // "Aspirin" is given twice with different frequencies. Both must survive, because each item is a
  // prescription line of its own and not just a name.
  server.ok("visits_set_medications",
            {{"id", "v"}, {"medications", {item("Aspirin", "1x", "after food"), item("Zinc", "2x"), item("Aspirin", "3x")}}});
  server.ok("visits_set_complaints",
            {{"id", "v"},
             {"visitsComplaints", {complaint("Headache", 3, "Days"), complaint("Cough", 0, "Weeks"),
                                   complaint("Headache", -2, "Minutes")}}});
  const auto read = session();
  // The indexes below need three items, so a shorter list ends the test here.
  ASSERT_EQ(read["medications"].size(), 3u);
  EXPECT_EQ(read["medications"][0]["name"], "Aspirin");
  EXPECT_EQ(read["medications"][0]["frequency"], "1x");
  EXPECT_EQ(read["medications"][0]["note"], "after food");
  EXPECT_EQ(read["medications"][1]["name"], "Zinc");
  EXPECT_EQ(read["medications"][2]["frequency"], "3x");
  // The item's id is the link row's, never the one sent.
  EXPECT_NE(read["medications"][0]["id"], "ignored");
  EXPECT_EQ(read["medications"][0]["id"].get<std::string>().size(), 36u);
  // Two lines of the visit share one catalog row: the name is looked up before an entry is
  // created.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM medications WHERE name = 'Aspirin'"), 1);

  // Comparing whole arrays checks order, repeats and the exact fields together. Durations of 0 and
  // -2 come back unchanged, so there is no lower limit at zero.
  EXPECT_EQ(read["complaints"], (nlohmann::json{{{"name", "Headache"}, {"durationValue", 3}, {"durationType", "Days"}},
                                                 {{"name", "Cough"}, {"durationValue", 0}, {"durationType", "Weeks"}},
                                                 {{"name", "Headache"}, {"durationValue", -2}, {"durationType", "Minutes"}}}));
  EXPECT_EQ(server.ok("visits_get_complaints", {{"id", "v"}}), read["complaints"]);
  // An unknown visit reads as an empty list, not as an error.
  EXPECT_EQ(server.ok("visits_get_complaints", {{"id", "nobody"}}), nlohmann::json::array());
}

// A failure part-way through a list keeps the old list whole, catalog entries included.
TEST_F(SessionLists, AReplacementIsAllOrNothing) {
  server.ok("visits_set_complaints", {{"id", "v"}, {"visitsComplaints", {complaint("Old", 1, "Days")}}});
  server.ok("visits_set_system_symptoms", {{"id", "v"}, {"value", {"blur"}}});
  server.ok("visits_set_tests", {{"id", "v"}, {"tests", {"CBC"}}, {"note", "kept"}});
  // Taken after each of the three lists has content, so a replacement that removed the old rows
  // and then failed would show as a difference.
  const std::string before = server.visit_tables_snapshot();
  struct Case {
    std::string command;
    nlohmann::json arguments;
  };
  // In the first two cases the good items come before the bad one, so writing row by row without
  // undoing it would leave them behind. The last two have valid items but no visit to attach them
  // to, so the new catalog entry is what could be left over.
  const std::vector<Case> cases = {
      // The third complaint's unit is not one of the five.
      {"visits_set_complaints",
       {{"id", "v"},
        {"visitsComplaints", {complaint("New one", 1, "Days"), complaint("New two", 2, "Weeks"),
                              complaint("New three", 3, "Years")}}}},
      // The second symptom does not exist.
      {"visits_set_system_symptoms", {{"id", "v"}, {"value", {"pain", "no-such-symptom"}}}},
      // A visit that does not exist: the new test entry is not kept either.
      {"visits_set_tests", {{"id", "nobody"}, {"tests", {"Brand new test"}}, {"note", "x"}}},
      {"visits_set_medications", {{"id", "nobody"}, {"medications", {item("Brand new drug", "1x")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments.dump());
    EXPECT_EQ(server.call(c.command, c.arguments.dump()).status, 400);
    // Compared after each case, so a leftover is reported with the command that caused it.
    EXPECT_EQ(server.visit_tables_snapshot(), before);
  }
  // Lists refused while reading their arguments never reach the database.
  EXPECT_EQ(server.refused("visits_set_complaints",
                           R"({"id":"v","visitsComplaints":[{"name":"X","durationValue":1.5,"durationType":"Days"}]})"),
            "invalid args `visitsComplaints` for command `visits_set_complaints`: invalid type: floating point `1.5`, "
            "expected i32");
  // The id is required even though its value is later replaced by the link row's own.
  EXPECT_EQ(server.refused("visits_set_medications", R"({"id":"v","medications":[{"name":"X","frequency":"","note":""}]})"),
            "invalid args `medications` for command `visits_set_medications`: missing field `id`");
  // A single string is not taken as a list of one.
  EXPECT_EQ(server.refused("visits_set_diagnoses", R"({"id":"v","diagnosesNames":"Flu"})"),
            "invalid args `diagnosesNames` for command `visits_set_diagnoses`: invalid type: string \"Flu\", expected "
            "a sequence");
  EXPECT_EQ(server.visit_tables_snapshot(), before);
}

TEST_F(SessionLists, TestsNoteIsWrittenWithAnEmptyListAndForAnUnknownVisitNothingFails) {
  // With no tests there is no link row to attach to the missing visit, so the command succeeds.
  // The same unknown id with one test name in the list is answered with 400.
  EXPECT_EQ(server.ok("visits_set_tests", {{"id", "nobody"}, {"tests", nlohmann::json::array()}, {"note", "x"}}),
            nullptr);
  // The note belongs to the visit's row and not to the tests, so it is stored even when the list
  // is empty.
  server.ok("visits_set_tests", {{"id", "v"}, {"tests", nlohmann::json::array()}, {"note", "only a note"}});
  EXPECT_EQ(server.text("SELECT tests_note FROM visits WHERE id = 'v'"), "only a note");
}

}  // namespace
}  // namespace quillon
