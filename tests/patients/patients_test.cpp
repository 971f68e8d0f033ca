/*
 * Exercises the patient commands through a command server: saving, reading back, deleting and
 * listing. The record tests send whole forms and then count rows with SQL, because the replies do
 * not show links, catalog entries or visits left behind by a save. The list tests share a fixture
 * that inserts patients straight into the table, which gives them exact control over names,
 * phones, file codes and birth dates. Each test has a server of its own, so counts start from its
 * own data.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "atoms/patients/services.hpp"
#include "handlers/command_server.hpp"
#include "patients/patient_support.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_json;
using testing::CommandServer;
using testing::patient_form;

// Takes column 0 of the first row as an integer, which lets the same helper count rows or read one
// flag. The values are passed along for the placeholders in the statement.
std::int64_t count_of(db::Pool& pool, const std::string& sql, const std::vector<db::Value>& values = {}) {
  return db::fetch_one(pool, sql, values, [](db::Statement& row) { return row.column_int64(0); });
}

// The whole database's rows in the tables a patient save writes, as one comparable snapshot.
std::vector<std::int64_t> row_counts(db::Pool& pool) {
  // Ten counts in a fixed order, so two snapshots compare position by position. A table that a
  // patient save begins to write belongs in this list, or its leftovers go unnoticed.
  std::vector<std::int64_t> counts;
  for (const char* table : {"patients", "patients__chronic_illnesses", "patients__allergies", "patients__surgeries",
                            "patients__drugs", "chronic_illnesses", "allergies", "surgeries", "drugs", "visits"}) {
    counts.push_back(count_of(pool, fmt::format("SELECT COUNT(*) FROM {}", table)));
  }
  return counts;
}

TEST(PatientRecords, CreateLinksTheHistoryByNameAndRetrieveReadsItBack) {
  CommandServer server;
  // A deleted catalog entry is linked as it is and stays deleted.
  db::execute(server.pool(), "INSERT INTO allergies (id, name, is_deleted) VALUES ('old-pen', 'Penicillin', TRUE)");
  // "Asthma" is sent twice and "asthma" once. The exact repeat collapses and the different case
  // stays, which makes two links and two catalog rows.
  auto form = patient_form("p1", "Amira Haddad", {"Asthma", "Asthma", "asthma"}, {"Penicillin"}, {},
                           {"Metformin", "Aspirin"});
  const auto reply = call_json(server, "patients_create", {{"data", form}, {"openSession", false}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, nullptr);

  const auto patient = call_json(server, "patients_retrieve", {{"id", "p1"}}).body;
  EXPECT_EQ(patient["fullName"], "Amira Haddad");
  EXPECT_EQ(patient["birthDate"], "1990-05-01T00:00:00+00:00");
  EXPECT_EQ(patient["weight"], 61.5);
  EXPECT_EQ(patient["numberChildren"], 2);
  EXPECT_EQ(patient["illnessesNames"], json({"Asthma", "asthma"}));
  EXPECT_EQ(patient["allergiesNames"], json({"Penicillin"}));
  EXPECT_EQ(patient["surgeriesNames"], json::array());
  EXPECT_EQ(patient["drugsNames"], json({"Metformin", "Aspirin"}));
  EXPECT_EQ(patient["operations"], json::array());
  // The form sent createdAt as null, so the time was filled in during the save. It depends on the
  // clock, so its shape is checked and not its value.
  EXPECT_TRUE(std::regex_match(patient["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")))
      << patient["createdAt"];

  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM chronic_illnesses"), 2);
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM allergies"), 1);
  EXPECT_EQ(count_of(server.pool(), "SELECT is_deleted FROM allergies WHERE id = 'old-pen'"), 1);
  // The link points at the seeded row's id, which shows that the name was matched to the deleted
  // entry instead of being added again.
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM patients__allergies WHERE allergy_id = 'old-pen'"), 1);
  // openSession was false, so the save must not start a visit.
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM visits"), 0);

  // Saving again with empty lists removes every link and leaves the catalogs as they are.
  form = patient_form("p1", "Amira Saleh");
  // Sent on purpose to be ignored: the creation time read back below must still be the one from
  // the first save.
  form["createdAt"] = "1999-01-01T00:00:00+00:00";
  form["fileCode"] = "F-77";
  ASSERT_EQ(call_json(server, "patients_update", {{"data", form}}).status, 200);
  const auto updated = call_json(server, "patients_retrieve", {{"id", "p1"}}).body;
  EXPECT_EQ(updated["fullName"], "Amira Saleh");
  EXPECT_EQ(updated["fileCode"], "F-77");
  EXPECT_EQ(updated["createdAt"], patient["createdAt"]) << "an update never changes the creation time";
  EXPECT_EQ(updated["illnessesNames"], json::array());
  EXPECT_EQ(updated["drugsNames"], json::array());
  // Metformin and Aspirin remain in the catalog although no patient links to them now.
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM drugs"), 2);
}

// Each date is converted to UTC with whole seconds. Midnight at +03:00 becomes 21:00 on the day
// before, and the fraction in 10:20:30.750 is cut off, not rounded up to 31. Text that is not a
// date is stored as an empty string, and the save still succeeds.
TEST(PatientRecords, BirthDatesAreStoredInOneUtcFormAndCreationTimesAsSent) {
  CommandServer server;
  struct Case {
    std::string sent;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"1990-05-01", "1990-05-01T00:00:00+00:00"},
      {"1990-04-30T21:00:00Z", "1990-04-30T21:00:00+00:00"},
      {"1990-05-01T00:00:00+03:00", "1990-04-30T21:00:00+00:00"},
      {"1990-05-01T10:20:30.750+00:00", "1990-05-01T10:20:30+00:00"},
      {"Invalid Date", ""},
      {"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // A new id for each case, p0 to p5, because a second create with the same id is refused.
    const std::string id = fmt::format("p{}", n++);
    auto form = patient_form(id, "Someone");
    form["birthDate"] = c.sent;
    form["createdAt"] = "2024-01-01T10:00:00+00:00";
    ASSERT_EQ(call_json(server, "patients_create", {{"data", form}, {"openSession", false}}).status, 200);
    const auto patient = call_json(server, "patients_retrieve", {{"id", id}}).body;
    EXPECT_EQ(patient["birthDate"], c.stored);
    EXPECT_EQ(patient["createdAt"], "2024-01-01T10:00:00+00:00");
  }
}

// Each rejected form names catalog entries that are not in the database yet, such as Gout, so a
// save that was only partly undone would raise one of the counts.
TEST(PatientRecords, ASaveThatFailsLeavesNoHalfWrittenPatient) {
  CommandServer server;
  ASSERT_EQ(call_json(server, "patients_create", {{"data", patient_form("kept", "Kept", {"Asthma"})},
                                                  {"openSession", false}})
                .status,
            200);
  // An open visit for the existing patient, needed to make the case with openSession set fail.
  db::execute(server.pool(),
              "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES "
              "('v-open', 'kept', 0, '2024-01-01T10:00:00+00:00', 'Checking')");
  // Taken after the setup, so that the patient and the visit above are part of the expected state.
  const auto before = row_counts(server.pool());

  struct Case {
    std::string what;
    std::string command;
    json arguments;
    std::string rejection;
  };
  auto bad_gender = patient_form("new", "New", {"Gout"});
  bad_gender["gender"] = "male";
  // The failures arise at different points of a save: a column check, the patient's own key, the
  // opening of a session and the history links. The update of "nobody" carries an illness, so its
  // link would refer to a patient that does not exist, and the foreign key refuses it.
  const std::vector<Case> cases = {
      {"a text outside the gender set", "patients_create", {{"data", bad_gender}, {"openSession", false}},
       "CHECK constraint failed"},
      {"a duplicate id", "patients_create",
       {{"data", patient_form("kept", "Other", {"Gout"}, {"Dust"})}, {"openSession", false}}, "UNIQUE constraint"},
      {"a session opened while another is Checking", "patients_create",
       {{"data", patient_form("new", "New", {"Gout"}, {"Dust"}, {"Appendectomy"}, {"Insulin"})},
        {"openSession", true}},
       "There is an active session"},
      {"an update of no patient", "patients_update", {{"data", patient_form("nobody", "Nobody", {"Gout"})}},
       "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = server.call(c.command, c.arguments.dump());
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(c.rejection), std::string::npos) << reply.body;
    // Compared after each case and not once at the end, so the trace names the save that left
    // something behind.
    EXPECT_EQ(row_counts(server.pool()), before) << "no patient, link or catalog entry was left behind";
  }
  // The create with the duplicate id brought Gout for "kept", and the original history must have
  // survived it.
  EXPECT_EQ(call_json(server, "patients_retrieve", {{"id", "kept"}}).body["illnessesNames"], json({"Asthma"}));
}

TEST(PatientRecords, OpeningASessionWithTheNewPatientStoresOneCheckingVisitAtTheDefaultPrice) {
  CommandServer server;
  // Set before the patient is created, since the visit takes its price from this row at that
  // moment.
  db::execute(server.pool(), "UPDATE settings SET default_visit_price = 15000 WHERE id = 0");
  auto form = patient_form("p1", "Amira");
  form["weight"] = 70.0;
  form["height"] = 172.0;
  ASSERT_EQ(call_json(server, "patients_create", {{"data", form}, {"openSession", true}}).status, 200);
  // The form's 70 and 172 must not be copied into the visit, whose measurements start at 0. The id
  // length of 36 is that of a UUID in text form.
  EXPECT_EQ(count_of(server.pool(),
                     "SELECT COUNT(*) FROM visits WHERE patient_id = 'p1' AND status = 'Checking' AND price = 15000 "
                     "AND weight = 0 AND height = 0 AND spo2 = 0 AND heart_rate = 0 AND length(id) = 36"),
            1);
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM patients WHERE weight = 70 AND height = 172"), 1);
}

// Both patients have Asthma, so deleting p1 must drop its link while the catalog entry that p2
// still uses stays.
TEST(PatientRecords, DeletingAPatientRemovesItsRowsAndItsPaperFiles) {
  CommandServer server;
  ASSERT_EQ(call_json(server, "patients_create",
                      {{"data", patient_form("p1", "Gone", {"Asthma"}, {"Dust"}, {"Appendectomy"}, {"Insulin"})},
                       {"openSession", false}})
                .status,
            200);
  ASSERT_EQ(call_json(server, "patients_create", {{"data", patient_form("p2", "Stays", {"Asthma"})},
                                                  {"openSession", false}})
                .status,
            200);
  const fs::path papers = server.paths().assets_papers_path;
  const fs::path first = papers / "paper-1.jpg";
  const fs::path missing = papers / "paper-2.pdf";
  const fs::path others = papers / "paper-3.png";
  // paper-2.pdf is deliberately not written, so one of p1's papers has a row but no file.
  for (const auto& file : {first, others}) std::ofstream(file) << "bytes";
  const fs::path outside = server.dir() / "outside.pdf";
  std::ofstream(outside) << "not the program's";
  // Inserted with SQL because papers_create refuses a path outside the assets folder, which row c
  // needs. Row b uses backslashes, and row d belongs to the other patient.
  db::execute(server.pool(),
              "INSERT INTO papers (id, patient_id, datetime, file_path, note, connection_id) VALUES "
              "('a', 'p1', '2024-01-01T00:00:00+00:00', 'main/assets/papers/paper-1.jpg', '', ''), "
              "('b', 'p1', '2024-01-01T00:00:00+00:00', 'main\\assets\\papers\\paper-2.pdf', '', ''), "
              "('c', 'p1', '2024-01-01T00:00:00+00:00', ?, '', ''), "
              "('d', 'p2', '2024-01-01T00:00:00+00:00', 'main/assets/papers/paper-3.png', '', '')",
              {outside.string()});
  db::execute(server.pool(),
              "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES "
              "('v1', 'p1', 0, '2024-01-01T10:00:00+00:00', 'Finished')");

  const auto reply = server.call("patients_delete", R"({"id":"p1"})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  // The delete succeeds although one paper's file is missing and another lies outside the
  // application folder.
  EXPECT_EQ(reply.body, "null");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::exists(outside)) << "a file outside the application folder is never touched";
  EXPECT_TRUE(fs::exists(others)) << "another patient's paper stays";
  for (const char* table : {"patients", "papers", "visits", "patients__chronic_illnesses", "patients__allergies",
                            "patients__surgeries", "patients__drugs"}) {
    // The patients table is keyed by id, the other tables by patient_id.
    EXPECT_EQ(count_of(server.pool(), fmt::format("SELECT COUNT(*) FROM {} WHERE {} = 'p1'", table,
                                                  std::string(table) == "patients" ? "id" : "patient_id")),
              0)
        << table;
  }
  EXPECT_EQ(count_of(server.pool(), "SELECT COUNT(*) FROM chronic_illnesses"), 1) << "catalog entries stay";
  // Repeating the delete is not an error here, unlike papers_delete, which answers 400 for an id
  // it does not find.
  EXPECT_EQ(server.call("patients_delete", R"({"id":"p1"})").body, "null") << "an unknown id answers null";
}

// An unknown id gives neither an error nor null but a record with empty text, zeros and empty
// arrays. A caller can tell it from a real patient by the empty id.
TEST(PatientRetrieval, AnIdOfNoPatientAnswersTheEmptyRecord) {
  CommandServer server;
  const auto patient = call_json(server, "patients_retrieve", {{"id", "nobody"}}).body;
  EXPECT_EQ(patient["id"], "");
  EXPECT_EQ(patient["fullName"], "");
  EXPECT_EQ(patient["weight"], 0.0);
  EXPECT_EQ(patient["numberChildren"], 0);
  EXPECT_EQ(patient["illnessesNames"], json::array());
  EXPECT_EQ(patient["operations"], json::array());
}

// ---- the patients page

class PatientList : public ::testing::Test {
 protected:
  void add(const std::string& id, const std::string& name, const std::string& phone = "",
           const std::string& file_code = "", const std::string& birth_date = "1990-01-01T00:00:00+00:00") {
    // The values are bound in column order, which is not the order of the parameters. Gender is
    // not among the columns, so the table supplies it, and the list shows it as NotSpecified.
    db::execute(server_.pool(),
                "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES (?, ?, ?, ?, ?, '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00+00:00')",
                {id, file_code, name, birth_date, phone});
  }

  // Drops the status and returns the body alone. Tests of a refusal call the server directly
  // instead.
  json list(int page, const std::string& search, const std::string& sort_by = "full_name ASC") {
    return call_json(server_, "patients_list", {{"page", page}, {"search", search}, {"sortBy", sort_by}}).body;
  }

  // Keeps the order of the reply, which is what the sorting test compares.
  static std::vector<std::string> names(const json& reply) {
    std::vector<std::string> names;
    for (const auto& row : reply["data"]) names.push_back(row["fullName"]);
    return names;
  }

  CommandServer server_;
};

TEST_F(PatientList, PagesByTwentyAndEchoesThePage) {
  // With no patients, pageSize and totalPages are both 0, not 20 and 1.
  EXPECT_EQ(list(1, ""), json::parse(R"({"data":[],"page":1,"pageSize":0,"totalPages":0,"totalItems":0})"));
  // 21 patients fill one page of 20 and leave one for the second. The two-digit padding makes text
  // order match number order, so "Patient 02" sorts before "Patient 10".
  for (int i = 0; i < 21; ++i) add(fmt::format("p{:02}", i), fmt::format("Patient {:02}", i));
  struct Case {
    int page;
    std::size_t rows;
    std::string first;
  };
  // Pages below 1 serve the first page but are echoed as sent. For the largest int the offset
  // would be 2147483646 * 20, which does not fit in 32 bits, and the answer must still be an empty
  // page. The smallest int is written as a subtraction because the literal 2147483648 does not fit
  // in an int.
  for (const Case& c : std::vector<Case>{{1, 20, "Patient 00"}, {2, 1, "Patient 20"}, {3, 0, ""},
                                         {0, 20, "Patient 00"}, {-5, 20, "Patient 00"}, {-2147483647 - 1, 20, "Patient 00"},
                                         {2147483647, 0, ""}}) {
    SCOPED_TRACE(c.page);
    const auto reply = list(c.page, "");
    EXPECT_EQ(reply["page"], c.page);
    // Stays 20 even on page 2 with its single row and on page 3 with none, so it does not count
    // the rows returned.
    EXPECT_EQ(reply["pageSize"], 20);
    EXPECT_EQ(reply["totalPages"], 2);
    EXPECT_EQ(reply["totalItems"], 21);
    ASSERT_EQ(reply["data"].size(), c.rows);
    if (c.rows > 0) {
      EXPECT_EQ(reply["data"][0]["fullName"], c.first);
    }
  }
  // A search counts the patients it matches, and pageSize follows a short result.
  const auto some = list(1, "Patient 1");
  // "Patient 1" matches Patient 10 to Patient 19. "Patient 01" is not among them, because a 0
  // follows the space.
  EXPECT_EQ(some["totalItems"], 10);
  EXPECT_EQ(some["pageSize"], 10);
  EXPECT_EQ(some["totalPages"], 1);
  EXPECT_EQ(list(1, "Patient 07")["totalItems"], 1);
  const auto row = list(1, "Patient 07")["data"][0];
  // Compares the whole object, so a field added to or dropped from a list row fails here.
  EXPECT_EQ(row, json::parse(R"({"id":"p07","fileCode":"","fullName":"Patient 07","phoneNumber":"",)"
                             R"("birthDate":"1990-01-01T00:00:00+00:00","gender":"NotSpecified","address":"",)"
                             R"("createdAt":"2024-01-01T00:00:00+00:00"})"));
}

TEST_F(PatientList, SortsOnlyByTheFourAcceptedClauses) {
  add("a", "Basim", "", "", "1980-01-01T00:00:00+00:00");
  add("b", "amal", "", "", "2001-01-01T00:00:00+00:00");
  add("c", "Zaid", "", "", "1995-01-01T00:00:00+00:00");
  // Names sort by character code, which puts capitals before small letters: "amal" comes after
  // "Zaid".
  EXPECT_EQ(names(list(1, "", "full_name ASC")), (std::vector<std::string>{"Basim", "Zaid", "amal"}));
  EXPECT_EQ(names(list(1, "", "full_name DESC")), (std::vector<std::string>{"amal", "Zaid", "Basim"}));
  EXPECT_EQ(names(list(1, "", "birth_date ASC")), (std::vector<std::string>{"Basim", "Zaid", "amal"}));
  EXPECT_EQ(names(list(1, "", "birth_date DESC")), (std::vector<std::string>{"amal", "Zaid", "Basim"}));

  // A clause has to match exactly. Another letter case, an extra space, a missing direction or a
  // real column outside the four is refused, as is text with a second statement appended.
  for (const std::string sort_by : {" ASC", "created_at ASC", "full_name asc", "full_name", "full_name  ASC",
                                    "full_name ASC ", "full_name ASC; DROP TABLE patients", "id ASC", ""}) {
    SCOPED_TRACE(sort_by);
    const auto reply = server_.call("patients_list", json({{"page", 1}, {"search", ""}, {"sortBy", sort_by}}).dump());
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, json(fmt::format("invalid args `sortBy` for command `patients_list`: unknown variant `{}`, "
                                           "expected one of `full_name ASC`, `full_name DESC`, `birth_date ASC`, "
                                           "`birth_date DESC`",
                                           sort_by))
                              .dump());
  }
  EXPECT_EQ(list(1, "")["totalItems"], 3) << "the table is intact";
}

TEST_F(PatientList, SearchFindsNamePhoneAndFileCodeWithLikeRules) {
  add("a", "abc Haddad", "07701234567", "F-100");
  add("b", "Omar O'Brien", "07809999999", "F-200");
  add("c", "100% Cotton", "", "");
  add("d", "محمد علي", "", "");
  // All three searchable fields are empty, so only the empty search finds this patient.
  add("e", "", "", "");
  struct Case {
    std::string search;
    std::vector<std::string> ids;
  };
  // The search text acts as a LIKE pattern inside a field. "_" stands for any one character and so
  // finds each patient with some text, a to d. "100%" finds "100% Cotton" and also "F-100",
  // because the percent sign matches anything, even nothing. "ABC" finds "abc Haddad", since LIKE
  // ignores case for ASCII letters.
  const std::vector<Case> cases = {
      {"ABC", {"a"}},          {"07701", {"a"}},        {"F-2", {"b"}},         {"O'Brien", {"b"}},
      {"_", {"a", "b", "c", "d"}}, {"100%", {"a", "c"}},  {"محمد", {"d"}},        {"علي", {"d"}},
      {"nobody", {}},          {"", {"a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const auto reply = list(1, c.search);
    std::vector<std::string> ids;
    for (const auto& row : reply["data"]) ids.push_back(row["id"]);
    // The reply is ordered by name while the expected lists are ordered by id.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(reply["totalItems"], c.ids.size());
  }
}

}  // namespace
}  // namespace quillon
