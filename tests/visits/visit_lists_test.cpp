/*
 * Runs the commands that list visits against a fresh database and compares their replies with
 * known rows: today's lists, the paged and searchable range list, one patient's visits, and single
 * sessions. Each test writes its rows through VisitsServer, mostly straight into the tables, then
 * calls a command and checks ids, order and counts. The two name search tests load thousands of
 * visits in one transaction, because the size of the range and the number of matching patients
 * decide how a search reads. One of them computes its expected pages with a plain SQL query, so a
 * new search case there needs no hand-counted result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "visits/visits_support.hpp"

namespace quillon {
namespace {

using testing::VisitsServer;

// Keeps the order of the array, so comparing the result with a vector checks the sort order as
// well as the contents. An empty array gives an empty vector.
std::vector<std::string> ids_of(const nlohmann::json& visits) {
  std::vector<std::string> ids;
  for (const auto& visit : visits) ids.push_back(visit["id"].get<std::string>());
  return ids;
}

// Fixes the sort to oldest first. A reply other than 200 is already reported as a failure inside
// ok, so callers look only at the body.
nlohmann::json list(VisitsServer& server, int page, const std::string& search, nlohmann::json duration) {
  return server.ok("visits_list",
                   {{"page", page}, {"sortBy", "datetime ASC"}, {"duration", std::move(duration)}, {"search", search}});
}

// Both ends of the range count: morning sits exactly on the start and end exactly on the finish,
// while yesterday misses by one second. Finished visits come newest first and paused ones oldest
// first, and paused-old shows that the range does not apply to paused visits. The Checking visit
// belongs to neither list.
TEST(VisitLists, TodayListsTheRangesFinishedVisitsAndEveryPausedOne) {
  VisitsServer server;
  server.patient("p", "Amal", "Female");
  server.visit("yesterday", "p", "Finished", "2025-03-09T23:59:59+00:00");
  server.visit("morning", "p", "Finished", "2025-03-10T00:00:00+00:00", 100);
  server.visit("noon", "p", "Finished", "2025-03-10T12:00:00+00:00");
  server.visit("end", "p", "Finished", "2025-03-11T00:00:00+00:00");
  server.visit("paused-old", "p", "Paused", "2025-03-01T10:00:00+00:00");
  server.visit("paused-new", "p", "Paused", "2025-03-10T09:00:00+00:00");
  server.visit("active", "p", "Checking", "2025-03-10T13:00:00+00:00");
  const auto today = server.ok(
      "visits_today_visits", {{"datetime", {{"from", "2025-03-10T00:00:00+00:00"}, {"to", "2025-03-11T00:00:00+00:00"}}}});
  EXPECT_EQ(ids_of(today["finished"]), (std::vector<std::string>{"end", "noon", "morning"}));
  EXPECT_EQ(ids_of(today["paused"]), (std::vector<std::string>{"paused-old", "paused-new"}));
  // Compares the whole object, so a key added to or dropped from the reply fails here. The birth
  // date and phone number are the constants that the patient helper writes.
  EXPECT_EQ(today["finished"][2], (nlohmann::json{{"id", "morning"},
                                                  {"patientId", "p"},
                                                  {"status", "Finished"},
                                                  {"price", 100},
                                                  {"datetime", "2025-03-10T00:00:00+00:00"},
                                                  {"patientFullName", "Amal"},
                                                  {"patientBirthDate", "1990-01-01T00:00:00+00:00"},
                                                  {"patientGender", "Female"},
                                                  {"patientPhoneNumber", "0555"}}));

  // A second server has its own empty database, and both keys must still be there as empty arrays.
  VisitsServer empty;
  EXPECT_EQ(empty.ok("visits_today_visits", {{"datetime", {{"from", "2025-03-10"}, {"to", "2025-03-11"}}}}),
            (nlohmann::json{{"finished", nlohmann::json::array()}, {"paused", nlohmann::json::array()}}));
}

TEST(VisitLists, PagesOfVisitsInARangeSearchedByPatientName) {
  VisitsServer server;
  server.patient("a", "Amal Haddad");
  server.patient("b", "Bilal Nasser");
  // 45 visits of Amal on 1 January, one a minute, and 3 of Bilal; one visit the next day.
  for (int i = 0; i < 45; ++i) {
    // Every third visit is Checking, 15 of the 45, and the totals below still count all of them,
    // so this list does not filter by status. The two-digit ids sort as text in the same order as
    // the times.
    server.visit(fmt::format("a{:02}", i), "a", i % 3 == 0 ? "Checking" : "Finished",
                 fmt::format("2025-01-01T10:{:02}:00+00:00", i));
  }
  // These start at 12:00, after Amal's last visit at 10:44, so in time order they come at the end
  // of the unfiltered list.
  for (int i = 0; i < 3; ++i) server.visit(fmt::format("b{}", i), "b", "Paused", fmt::format("2025-01-01T12:0{}:00+00:00", i));
  // Lies outside the day used by the cases, whose end is midnight, and serves the check of an
  // inclusive range end further down.
  server.visit("later", "a", "Finished", "2025-01-02T10:00:00+00:00");
  const auto day = nlohmann::json{{"from", "2025-01-01T00:00:00+00:00"}, {"to", "2025-01-02T00:00:00+00:00"}};

  struct Case {
    int page;
    std::string search;
    std::vector<std::string> first_ids;  // the first ids of the page, at most three
    std::size_t rows;
    int page_size;
    int total_pages;
    int total_items;
  };
  // A page holds 20 rows, so 48 visits make 3 pages, and page 3 skips 40 and holds a40 to a44 plus
  // Bilal's three, 8 rows. A page past the end is empty but keeps the totals, and pages 0 and -5
  // give the rows of page 1. The page size is 20 or the total if that is smaller: 3 for Bilal's
  // visits, 0 for no match. Case is ignored, and _ and % act as LIKE wildcards, so "l N%ss" finds
  // "Bilal Nasser"; quotes are ordinary characters.
  const std::vector<Case> cases = {
      {1, "", {"a00", "a01", "a02"}, 20, 20, 3, 48},
      {3, "", {"a40", "a41", "a42"}, 8, 20, 3, 48},
      {4, "", {}, 0, 20, 3, 48},
      {0, "", {"a00", "a01", "a02"}, 20, 20, 3, 48},
      {-5, "", {"a00", "a01", "a02"}, 20, 20, 3, 48},
      {1, "nasser", {"b0", "b1", "b2"}, 3, 3, 1, 3},
      {1, "al", {"a00", "a01", "a02"}, 20, 20, 3, 48},
      {3, "amal", {"a40", "a41", "a42"}, 5, 20, 3, 45},
      {1, "Bil_l", {"b0", "b1", "b2"}, 3, 3, 1, 3},
      {1, "nobody", {}, 0, 0, 0, 0},
      {1, "' OR 1=1 --", {}, 0, 0, 0, 0},
      {1, "HADDAD", {"a00", "a01", "a02"}, 20, 20, 3, 45},
      {1, "l N%ss", {"b0", "b1", "b2"}, 3, 3, 1, 3},
      {1, "\"Nasser\"", {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("page {} search '{}'", c.page, c.search));
    const auto reply = list(server, c.page, c.search, day);
    std::vector<std::string> ids = ids_of(reply["data"]);
    EXPECT_EQ(ids.size(), c.rows);
    // The min matters because resize would otherwise pad a shorter page with empty strings, and an
    // empty page could not equal an empty expectation.
    ids.resize(std::min<std::size_t>(ids.size(), 3));
    EXPECT_EQ(ids, c.first_ids);
    // The reply repeats the page that was asked for, even 0 or -5, although the rows are those of
    // page 1.
    EXPECT_EQ(reply["page"], c.page);
    EXPECT_EQ(reply["pageSize"], c.page_size);
    EXPECT_EQ(reply["totalPages"], c.total_pages);
    EXPECT_EQ(reply["totalItems"], c.total_items);
  }
  // A search longer than LIKE takes matches nothing rather than failing.
  EXPECT_EQ(list(server, 2, std::string(60000, 'a'), day),
            (nlohmann::json{{"data", nlohmann::json::array()}, {"page", 2}, {"pageSize", 0}, {"totalPages", 0},
                            {"totalItems", 0}}));
  // The end of a range is inside it; an open end matches nothing.
  EXPECT_EQ(list(server, 1, "", {{"from", "2025-01-01T12:02:00+00:00"}, {"to", "2025-01-02T10:00:00+00:00"}})["totalItems"], 2);
  // With the start alone all 49 visits would qualify, so the zero is due to the null end.
  EXPECT_EQ(list(server, 1, "", {{"from", "2025-01-01T00:00:00+00:00"}, {"to", nullptr}})["totalItems"], 0);
}

// A search of three letters or more starts from the patients the trigram index offers, a shorter
// one tests every visit's patient: both find the visits that LIKE finds, in time order.
TEST(VisitLists, ANameSearchOverManyVisitsFindsWhatLikeFinds) {
  VisitsServer server;
  server.patient("a", "Amal Haddad");
  server.patient("b", "Bilal Nasser");
  server.patient("c", "Nassim Omar");
  {
    // The enclosing block destroys the statement, the transaction and the connection, in that
    // order, before the first list command runs.
    auto connection = server.pool().acquire();
    // One transaction covers all 24000 inserts; without it SQLite would commit each row
    // separately, which is far slower.
    db::Transaction transaction(*connection);
    auto insert = connection->prepare("INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, ?, 'Finished')");
    for (int i = 0; i < 24000; ++i) {
      // Each thousand visits holds one of Bilal at offset 7 and one of Nassim at offset 8, so each
      // has 24 and Amal has the remaining 23952.
      const char* patient = i % 1000 == 7 ? "b" : (i % 1000 == 8 ? "c" : "a");
      // Visit i happens i seconds after midnight: 23008 becomes 06:23:28. The last one is at
      // 06:39:59, so the whole day covers every visit, and id order is time order.
      insert.bind_text(1, fmt::format("v{:05}", i))
          .bind_text(2, patient)
          .bind_text(3, fmt::format("2025-01-01T{:02}:{:02}:{:02}+00:00", i / 3600, i / 60 % 60, i % 60));
      insert.run();
      insert.reset();
    }
    transaction.commit();
  }
  const auto whole_day = nlohmann::json{{"from", "2025-01-01T00:00:00+00:00"}, {"to", "2025-01-02T00:00:00+00:00"}};
  // 02:46:39 is second 9999, so this range holds the first 10000 visits, with 10 of Bilal and 10
  // of Nassim.
  const auto first_hours = nlohmann::json{{"from", "2025-01-01T00:00:00+00:00"}, {"to", "2025-01-01T02:46:39+00:00"}};
  struct Case {
    std::string search;
    nlohmann::json duration;
    int total_items;
    std::vector<std::string> first_ids;
  };
  // "Nass" matches both Nasser and Nassim, giving 2 times 24 visits, and their ids alternate
  // because offset 7 comes just before offset 8. "Om" has only two letters and so covers the path
  // for short searches.
  const std::vector<Case> cases = {
      {"Nass", whole_day, 48, {"v00007", "v00008", "v01007"}},
      {"nasser", whole_day, 24, {"v00007", "v01007", "v02007"}},
      {"Nass", first_hours, 20, {"v00007", "v00008", "v01007"}},
      {"Om", whole_day, 24, {"v00008", "v01008", "v02008"}},
      {"zzz", whole_day, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search + " " + c.duration.dump());
    const auto reply = list(server, 1, c.search, c.duration);
    EXPECT_EQ(reply["totalItems"], c.total_items);
    std::vector<std::string> ids = ids_of(reply["data"]);
    ids.resize(std::min<std::size_t>(ids.size(), 3));
    EXPECT_EQ(ids, c.first_ids);
  }
  // Page 3 skips 40 of the 48 matches, leaving 8, and the last is Nassim's visit in the final
  // thousand.
  const auto last_page = list(server, 3, "Nass", whole_day);
  EXPECT_EQ(ids_of(last_page["data"]).size(), 8u);
  EXPECT_EQ(ids_of(last_page["data"]).back(), "v23008");
}

// Whichever way a search reads (the range's visits in time order, or the visits of the patients
// that the trigram index offers, chosen by the sizes of the range and of the candidates), its
// pages and count are those of the plain query, through renames, moves, status changes and
// deletions.
TEST(VisitLists, NameSearchPagesAreThoseOfThePlainQueryThroughChanges) {
  VisitsServer server;
  // The order matters: entry 0 receives nearly all the visits and the other six share the rest.
  // The names differ in letter case, in a first letter outside ASCII, and in holding the wildcard
  // characters % and _ themselves.
  const std::vector<std::pair<std::string, std::string>> patients = {
      {"bulk", "Zed Bulk"},          {"amal", "Amal Haddad"},  {"bilal", "Bilal Nasser"}, {"nassim", "Nassim Omar"},
      {"upper", "HADDAD Nour"},     {"accent", "Ḥaddad Ali"}, {"wild", "Sara 100%_off"}};
  for (const auto& [id, name] : patients) server.patient(id, name);
  {
    auto connection = server.pool().acquire();
    db::Transaction transaction(*connection);
    auto insert = connection->prepare(
        "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, ?, 'Finished')");
    // Three days of a visit every 15 seconds, nearly all of one patient; two visits share a second.
    for (int i = 0; i < 17280; ++i) {
      // Visit 5001 gets the time of visit 5000, second 75000, so the order of the two depends on
      // the tie-breaking columns.
      const int second = i * 15 - (i == 5001 ? 15 : 0);
      // Remainder 3 picks 179 visits and deals them round the six: v00003 goes to amal, v00100 to
      // bilal, v00197 to nassim, and v00585 to amal again. The bulk patient keeps the other 17101.
      const std::string& patient = i % 97 == 3 ? patients[1 + (i / 97) % 6].first : patients[0].first;
      insert.bind_text(1, fmt::format("v{:05}", i))
          .bind_text(2, patient)
          .bind_text(3, fmt::format("2025-01-{:02}T{:02}:{:02}:{:02}+00:00", 1 + second / 86400, second / 3600 % 24,
                                    second / 60 % 60, second % 60));
      insert.run();
      insert.reset();
    }
    transaction.commit();
  }
  const auto range = [](const std::string& from, const std::string& to) {
    return nlohmann::json{{"from", from}, {"to", to}};
  };
  struct Case {
    std::string search;
    nlohmann::json duration;
    int page;
  };
  const auto all_days = range("2025-01-01T00:00:00+00:00", "2025-01-04T00:00:00+00:00");
  const auto one_day = range("2025-01-02T00:00:00+00:00", "2025-01-03T00:00:00+00:00");
  const auto short_hours = range("2025-01-01T12:00:00+00:00", "2025-01-01T20:00:00+00:00");
  // The cases mix rare and common names, long and short ranges, and pages inside and past the end:
  // "Amal" has 30 visits at first, so page 9 is empty, while "Zed" still has rows on page 400.
  // Times compare as text, so in the last case "2025-01-02" sorts before every time of that day
  // and "2025-01-03T" before every time of the next.
  const std::vector<Case> cases = {
      {"Haddad", all_days, 1},   {"Haddad", all_days, 2},      {"Haddad", all_days, 5},  {"haddad", one_day, 1},
      {"Haddad", short_hours, 1}, {"Nass", all_days, 3},       {"Nasser", one_day, 0},   {"Amal", all_days, 9},
      {"100%_", all_days, 1},    {"%_o", all_days, 2},         {"Zed", all_days, 400},   {"Zed", all_days, 1},
      {"Ḥadd", all_days, 1},     {"dad N", all_days, 1},       {"Om", all_days, 1},      {"zzz", all_days, 1},
      {"", short_hours, 2},      {"Haddad", range("2025-01-02", "2025-01-03T"), 1},
  };
  // Runs every case again on the tables as they stand, so it can follow each change. The expected
  // values come from the database at that moment, not from constants.
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.search + " " + c.duration.dump() + " page " + std::to_string(c.page));
      // The order must match the three placeholders of the plain query: name pattern, start, end.
      // The search text is not escaped, so its own % and _ work as wildcards.
      const std::vector<db::Value> matching{"%" + c.search + "%", c.duration["from"].get<std::string>(),
                                            c.duration["to"].get<std::string>()};
      // A visit whose patient row is gone has a null name after the left join, and null never
      // satisfies LIKE, so it drops out even for an empty search.
      const std::string plain =
          "FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id WHERE p.full_name LIKE ? AND v.datetime "
          "BETWEEN ? AND ?";
      std::vector<db::Value> paged = matching;
      // Page 400 skips 7980 rows, and page 0 is held at an offset of 0, the same as page 1.
      paged.emplace_back(std::max(0, c.page - 1) * 20);
      const auto reply = list(server, c.page, c.search, c.duration);
      EXPECT_EQ(reply["totalItems"].get<std::int64_t>(), server.integer("SELECT COUNT(*) " + plain, matching));
      // Ordering by time, then patient, then visit id leaves no ties, so the two lists of ids can
      // be compared exactly.
      EXPECT_EQ(ids_of(reply["data"]),
                server.texts("SELECT v.id " + plain + " ORDER BY v.datetime, v.patient_id, v.id LIMIT 20 OFFSET ?",
                             paged));
    }
  };
  check("as stored");
  server.exec("UPDATE patients SET full_name = 'Amal Saleh' WHERE id = 'amal'");
  // Turns "Haddad" from a rare name into a common one: it matched 60 visits before the two renames
  // and matches 17131 after them.
  server.exec("UPDATE patients SET full_name = 'Zed Haddad' WHERE id = 'bulk'");
  check("renamed");
  // Moves a visit of amal and one of bilal from the first day to midnight of the second, the
  // inclusive start of the one-day range. A bulk visit already has that time, so three patients
  // now share it.
  server.exec("UPDATE visits SET datetime = '2025-01-02T00:00:00+00:00' WHERE id IN ('v00003', 'v00100')");
  // The plain query has no condition on status, so this visit of accent must stay in the results.
  server.exec("UPDATE visits SET status = 'Paused' WHERE id = 'v00391'");
  // "Zed" loses one visit, while "Haddad" keeps its count because both patients now carry that
  // name.
  server.exec("UPDATE visits SET patient_id = 'upper' WHERE id = 'v05000'");
  check("moved");
  // Removes v10000 to v17279, which is everything from 17:40 on the second day, so the third day
  // becomes empty.
  server.exec("DELETE FROM visits WHERE id LIKE 'v1%'");
  server.exec("DELETE FROM patients WHERE id = 'accent'");
  check("deleted");
}

// The papers lie around the visit of 1 February at 10:00: one a minute before it, one at its
// start, one within the day, one exactly 24 hours later and one a second after that. Both ends of
// the window count, and papers come newest first. The paused visit is left out of the patient's
// list.
TEST(VisitLists, AVisitCarriesItsDiagnosesPrescriptionAndThePapersOfItsNext24Hours) {
  VisitsServer server;
  server.patient("p", "Amal");
  server.patient("q", "Other");
  server.visit("old", "p", "Finished", "2025-01-01T10:00:00+00:00");
  server.visit("new", "p", "Finished", "2025-02-01T10:00:00+00:00");
  server.visit("paused", "p", "Paused", "2025-03-01T10:00:00+00:00");
  server.visit("other", "q", "Finished", "2025-02-01T10:00:00+00:00");
  server.ok("visits_set_diagnoses", {{"id", "new"}, {"diagnosesNames", {"Flu"}}});
  server.ok("visits_set_medications",
            {{"id", "new"}, {"medications", {{{"id", ""}, {"name", "Aspirin"}, {"frequency", "1x"}, {"note", "n"}}}}});
  server.ok("visits_set_prescription_note", {{"id", "new"}, {"prescriptionNote", "rest"}});
  server.ok("visits_set_medications",
            {{"id", "old"},
             {"medications", {{{"id", ""}, {"name", "Zinc"}, {"frequency", "2x"}, {"note", ""}},
                              {{"id", ""}, {"name", "Aspirin"}, {"frequency", "3x"}, {"note", ""}}}}});
  auto paper = [&](const std::string& id, const std::string& patient, const std::string& datetime) {
    server.exec("INSERT INTO papers (id, patient_id, datetime, file_path, note, connection_id) VALUES (?, ?, ?, ?, '', '')",
                {id, patient, datetime, "main/assets/papers/paper-" + id + ".jpg"});
  };
  paper("before", "p", "2025-02-01T09:59:00+00:00");
  paper("at", "p", "2025-02-01T10:00:00+00:00");
  paper("later", "p", "2025-02-02T09:00:00+00:00");
  paper("edge", "p", "2025-02-02T10:00:00+00:00");
  paper("after", "p", "2025-02-02T10:00:01+00:00");
  paper("theirs", "q", "2025-02-01T11:00:00+00:00");
  server.exec("INSERT INTO tests (id, name) VALUES ('cbc', 'CBC')");
  server.exec("INSERT INTO papers__tests (id, paper_id, test_id) VALUES ('pt', 'later', 'cbc')");

  const auto visits = server.ok("visits_patient_visits", {{"patientId", "p"}});
  EXPECT_EQ(ids_of(visits), (std::vector<std::string>{"new", "old"}));
  const auto& visit = visits[0];
  EXPECT_EQ(visit["diagnosesNames"], (nlohmann::json{"Flu"}));
  EXPECT_EQ(visit["prescriptionNote"], "rest");
  ASSERT_EQ(visit["medications"].size(), 1u);
  EXPECT_EQ(visit["medications"][0]["name"], "Aspirin");
  EXPECT_EQ(ids_of(visit["papers"]), (std::vector<std::string>{"edge", "later", "at"}));
  EXPECT_EQ(visit["papers"][1]["tests"], (nlohmann::json{"CBC"}));
  // The row stores a relative path, and the reply must give an absolute one that ends with it.
  const std::string file_path = visit["papers"][1]["filePath"];
  EXPECT_TRUE(file_path.starts_with("/")) << file_path;
  EXPECT_TRUE(file_path.ends_with("/main/assets/papers/paper-later.jpg")) << file_path;
  EXPECT_EQ(visits[1]["papers"], nlohmann::json::array());
  ASSERT_EQ(visits[1]["medications"].size(), 2u);
  // Medications come back in the order they were set, not by name, since Zinc precedes Aspirin.
  EXPECT_EQ(visits[1]["medications"][0]["name"], "Zinc");
  EXPECT_EQ(visits[1]["medications"][1]["frequency"], "3x");
  EXPECT_EQ(visits[1]["diagnosesNames"], nlohmann::json::array());

  // The visits page reads each listed visit's papers from its own patient.
  const auto page = list(server, 1, "", {{"from", "2025-02-01T10:00:00+00:00"}, {"to", "2025-02-01T10:00:00+00:00"}});
  // A range whose two ends are equal still matches the visits at that instant, here one for each
  // patient.
  ASSERT_EQ(page["data"].size(), 2u);
  for (const auto& listed : page["data"]) {
    const auto expected = listed["id"] == "new" ? std::vector<std::string>{"edge", "later", "at"}
                                                : std::vector<std::string>{"theirs"};
    EXPECT_EQ(ids_of(listed["papers"]), expected) << listed["id"];
  }
  // A visit time that is no date-time leaves the visit without papers.
  server.exec("UPDATE visits SET datetime = 'soon' WHERE id = 'old'");
  // Times sort as text and "soon" is greater than anything starting with a digit, so newest first
  // puts this visit at the front.
  EXPECT_EQ(server.ok("visits_patient_visits", {{"patientId", "p"}})[0]["id"], "old");
  EXPECT_EQ(server.ok("visits_patient_visits", {{"patientId", "nobody"}}), nlohmann::json::array());
}

// An unknown visit is a successful call that replies null, not a refusal. The active session is
// null here too, because the only visit is Paused and none is Checking.
TEST(VisitLists, SessionsReadBackWithEveryListAndNullForNoVisit) {
  VisitsServer server;
  server.patient("p", "Amal", "Female");
  // The patient helper does not write a file code, so it is set separately.
  server.exec("UPDATE patients SET file_code = 'F-7' WHERE id = 'p'");
  server.visit("v", "p", "Paused", "2025-02-01T10:00:00+00:00", 250);
  EXPECT_EQ(server.ok("visits_get_session", {{"id", "nobody"}}), nullptr);
  EXPECT_EQ(server.ok("visits_active_session"), nullptr);

  const auto bare = server.ok("visits_get_session", {{"id", "v"}});
  // A list with nothing stored must come back as an empty array, not as null or a missing key.
  for (const char* list : {"testsNames", "complaints", "positiveSigns", "negativeSigns", "diagnosesNames", "medications",
                           "symptomsIds"}) {
    EXPECT_EQ(bare[list], nlohmann::json::array()) << list;
  }
  EXPECT_EQ(bare["status"], "Paused");
  EXPECT_EQ(bare["price"], 250);
  EXPECT_EQ(bare["patientFileCode"], "F-7");
  EXPECT_EQ(bare["patientFullName"], "Amal");
  EXPECT_EQ(bare["returnDate"], "");

  // A name with a comma comes back split at it.
  server.ok("visits_set_diagnoses", {{"id", "v"}, {"diagnosesNames", {"Flu, seasonal"}}});
  EXPECT_EQ(server.ok("visits_get_session", {{"id", "v"}})["diagnosesNames"], (nlohmann::json{"Flu", " seasonal"}));
}

// The reply has three parts: the Checking visit in full, its patient, and that patient's Finished
// visits. The paused visit and the active one itself stay out of the history.
TEST(VisitLists, TheActiveSessionIsTheCheckingVisitWithThePatientsFinishedVisits) {
  VisitsServer server;
  server.patient("p", "Amal", "Female");
  server.visit("done", "p", "Finished", "2025-01-01T10:00:00+00:00");
  server.visit("waiting", "p", "Paused", "2025-01-02T10:00:00+00:00");
  server.visit("now", "p", "Checking", "2025-01-03T10:00:00+00:00");
  server.ok("visits_set_tests", {{"id", "now"}, {"tests", {"CBC"}}, {"note", "n"}});
  const auto active = server.ok("visits_active_session");
  EXPECT_EQ(active["session"]["id"], "now");
  EXPECT_EQ(active["session"]["testsNames"], (nlohmann::json{"CBC"}));
  EXPECT_EQ(active["patient"]["id"], "p");
  EXPECT_EQ(active["patient"]["fullName"], "Amal");
  EXPECT_EQ(ids_of(active["visits"]), (std::vector<std::string>{"done"}));
}

}  // namespace
}  // namespace quillon
