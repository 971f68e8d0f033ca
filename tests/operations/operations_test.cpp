/*
 * Sends commands with JSON arguments to a CommandServer and compares the replies, adding SQL
 * queries where a reply does not show what was stored. The Operations fixture creates patients p1
 * and p2 before each of its tests, because the operations refer to them, and its helpers wrap
 * creating, listing and reading back. The other two tests use a server of their own for patient
 * statistics and for refused arguments. Replies are either parsed through call_json or compared as
 * raw text through call.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "handlers/command_server.hpp"
#include "patients/patient_support.hpp"
#include "utils/helpers/datetime.hpp"

namespace quillon {
namespace {

using nlohmann::json;
using testing::call_json;
using testing::CommandServer;
using testing::patient_form;

// Builds a complete form, as a missing key such as patientId is refused. Tests vary just the
// fields that matter to them; the price, profit and staff are fixed, and the list test expects
// those same values back.
json operation_form(const std::string& id, const std::string& surgery, const std::string& hospital,
                    const std::string& datetime, const std::string& status = "Scheduled",
                    const std::string& patient_id = "p1") {
  return {{"id", id},          {"patientId", patient_id}, {"surgeryName", surgery}, {"hospitalName", hospital},
          {"assistant", "Dr. Noor"}, {"anesthetist", "Dr. Samir"}, {"anesthesia", "General"},
          {"summary", ""},     {"price", 500000},       {"profit", 200000},       {"status", status},
          {"datetime", datetime}, {"createdAt", ""}};
}

// Each test gets a new fixture object and with it a new server, so ids such as o1 can be used
// again in another test.
class Operations : public ::testing::Test {
 protected:
  // server_ is already constructed when this body runs. The check is an EXPECT because the ASSERT
  // macros contain a return statement that a constructor does not allow.
  Operations() {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"p1", "Amira Haddad"},
                                                                                  {"p2", "Omar Saleh"}}) {
      EXPECT_EQ(call_json(server_, "patients_create", {{"data", patient_form(id, name)}, {"openSession", false}}).status,
                200);
    }
  }

  // A failed ASSERT leaves this helper only; the calling test carries on, with the failure
  // recorded and the reply body printed.
  void create(const json& form) {
    const auto reply = call_json(server_, "operations_create", {{"data", form}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // A null bound is sent as JSON null. The sort order is fixed, so the test of a refused order has
  // to build its own call.
  json list(int page, const std::string& status, const std::string& search, json from = nullptr, json to = nullptr) {
    return call_json(server_, "operations_list",
                     {{"page", page},
                      {"status", status},
                      {"sortBy", "datetime ASC"},
                      {"search", search},
                      {"duration", {{"from", from}, {"to", to}}}})
        .body;
  }

  // Keeps the order of the rows, so comparing the result checks the sorting as well as the filter.
  static std::vector<std::string> ids(const json& reply) {
    std::vector<std::string> ids;
    for (const auto& row : reply["data"]) ids.push_back(row["id"]);
    return ids;
  }

  // Returns the first column of one row as text. Numbers arrive as text too, which is why a set
  // flag is compared with "1".
  std::string text(const std::string& sql) {
    return db::fetch_one(server_.pool(), sql, {}, [](db::Statement& row) { return row.column_text(0); });
  }

  CommandServer server_;
};

// Follows one operation, o1, through its life. The steps build on each other: the Canceled status
// set midway is what the postpone step later expects to find unchanged.
TEST_F(Operations, CreateFindUpdateStatusPostponeAndDelete) {
  // The surgery is inserted directly and already marked deleted, before an operation with the same
  // name is created.
  db::execute(server_.pool(), "INSERT INTO surgeries (id, name, is_deleted) VALUES ('s-old', 'Appendectomy', TRUE)");
  create(operation_form("o1", "Appendectomy", "City Hospital", "2025-03-01T09:30:00.500+03:00"));
  // The time is stored in UTC with the fraction dropped: 09:30:00.500 at +03:00 becomes 06:30:00
  // at +00:00.
  EXPECT_EQ(text("SELECT datetime FROM operations WHERE id = 'o1'"), "2025-03-01T06:30:00+00:00");
  EXPECT_EQ(text("SELECT surgery_id FROM operations WHERE id = 'o1'"), "s-old") << "a deleted surgery is reused";
  // Reusing the surgery does not restore it: it stays marked as deleted.
  EXPECT_EQ(text("SELECT is_deleted FROM surgeries WHERE id = 's-old'"), "1");

  auto found = call_json(server_, "operations_find_one", {{"id", "o1"}}).body;
  EXPECT_EQ(found["operation"]["patientId"], "p1");
  EXPECT_EQ(found["operation"]["price"], 500000);
  // The comparison is with the whole object, so a further key in the surgery would fail here.
  EXPECT_EQ(found["surgery"], json({{"id", "s-old"}, {"name", "Appendectomy"}}));
  EXPECT_EQ(found["hospital"]["name"], "City Hospital");
  EXPECT_EQ(found["patient"]["fullName"], "Amira Haddad");
  ASSERT_EQ(found["patient"]["operations"].size(), 1u);
  EXPECT_EQ(found["patient"]["operations"][0]["surgeryName"], "Appendectomy");
  // An unknown id is answered with null, not with an error.
  EXPECT_EQ(call_json(server_, "operations_find_one", {{"id", "nothing"}}).body, nullptr);

  // An update keeps the patient and the creation time; "Invalid Date" stores no date.
  const std::string created = found["operation"]["createdAt"];
  create(operation_form("o2", "Cataract", "Eye Centre", "2025-03-02", "Scheduled", "p2"));
  // The form names p2, while the checks below still expect p1; its createdAt is empty, yet the
  // earlier time must survive.
  auto changed = operation_form("o1", "Cholecystectomy", "City Hospital", "Invalid Date", "Finished", "p2");
  ASSERT_EQ(call_json(server_, "operations_update", {{"data", changed}}).status, 200);
  found = call_json(server_, "operations_find_one", {{"id", "o1"}}).body;
  EXPECT_EQ(found["operation"]["patientId"], "p1");
  EXPECT_EQ(found["operation"]["createdAt"], created);
  EXPECT_EQ(found["operation"]["datetime"], "");
  EXPECT_EQ(found["operation"]["status"], "Finished");
  EXPECT_EQ(found["surgery"]["name"], "Cholecystectomy");

  // The raw reply body is the JSON word null, compared as text.
  EXPECT_EQ(server_.call("operations_set_status", R"({"id":"o1","status":"Canceled"})").body, "null");
  EXPECT_EQ(text("SELECT status FROM operations WHERE id = 'o1'"), "Canceled");
  // A status outside the known ones is refused, and the following query shows that the earlier
  // value is untouched.
  EXPECT_EQ(server_.call("operations_set_status", R"({"id":"o1","status":"Done"})").status, 400);
  EXPECT_EQ(text("SELECT status FROM operations WHERE id = 'o1'"), "Canceled");

  // A date without a time becomes midnight UTC. Postponing leaves the status alone; joining both
  // columns in SQL checks this with one query.
  EXPECT_EQ(server_.call("operations_postpone", R"({"id":"o1","datetime":"2025-04-01"})").body, "null");
  EXPECT_EQ(text("SELECT datetime || ' ' || status FROM operations WHERE id = 'o1'"),
            "2025-04-01T00:00:00+00:00 Canceled");
  // Unlike the update, which stores no date for "Invalid Date", postponing insists on a real one.
  // The list also tries an empty text, a thirteenth month and a day-first form.
  for (const std::string bad : {"Invalid Date", "", "2025-13-01", "01/04/2025"}) {
    SCOPED_TRACE(bad);
    const auto reply = server_.call("operations_postpone", json({{"id", "o1"}, {"datetime", bad}}).dump());
    EXPECT_EQ(reply.status, 400);
    // The body is a JSON string, so the expected text goes through dump to gain the same outer
    // quotes and escapes.
    EXPECT_EQ(reply.body, json(fmt::format("invalid args `datetime` for command `operations_postpone`: invalid value: "
                                           "string \"{}\", expected an RFC 3339 date-time or a %Y-%m-%d date",
                                           bad))
                              .dump());
  }
  EXPECT_EQ(text("SELECT datetime FROM operations WHERE id = 'o1'"), "2025-04-01T00:00:00+00:00");

  EXPECT_EQ(server_.call("operations_delete", R"({"id":"o1"})").body, "null");
  EXPECT_EQ(call_json(server_, "operations_find_one", {{"id", "o1"}}).body, nullptr);
  // Deleting the same id a second time gives the same answer as the first.
  EXPECT_EQ(server_.call("operations_delete", R"({"id":"o1"})").body, "null");
}

TEST_F(Operations, ListFiltersByStatusSearchAndInclusiveDateRange) {
  // a and b lie on the first and last second of one day and c on the next midnight, so a bound
  // that is off by one second changes the result. d differs by status and e has no date.
  create(operation_form("a", "Appendectomy", "Al-Amal Hospital", "2025-03-01T00:00:00+00:00"));
  create(operation_form("b", "Cataract", "City", "2025-03-01T23:59:59+00:00", "Scheduled", "p2"));
  create(operation_form("c", "Cataract", "City", "2025-03-02T00:00:00+00:00"));
  create(operation_form("d", "Tonsillectomy", "City", "2025-03-03T00:00:00+00:00", "Finished"));
  create(operation_form("e", "Hernia repair", "City", "Invalid Date"));

  EXPECT_EQ(ids(list(1, "Scheduled", "")), (std::vector<std::string>{"e", "a", "b", "c"}))
      << "no date first, then by date";
  EXPECT_EQ(ids(list(1, "Finished", "")), (std::vector<std::string>{"d"}));
  EXPECT_EQ(ids(list(1, "Canceled", "")), std::vector<std::string>{});

  struct Case {
    std::string search;
    json from, to;
    std::vector<std::string> expected;
  };
  // A range applies only when both bounds are given: with one of them null, even the undated e is
  // returned. With both, the ends are inclusive and e drops out, so 1 March to 2 March at midnight
  // gives a, b and c. The search ignores case and looks inside the surgery and patient names: "ct"
  // is found in Appendectomy and Cataract, "omar" in the patient of b. d would match "haddad" but
  // is excluded by its status.
  const std::vector<Case> cases = {
      {"CATARACT", nullptr, nullptr, {"b", "c"}},
      {"omar", nullptr, nullptr, {"b"}},
      {"haddad", nullptr, nullptr, {"e", "a", "c"}},
      {"Amal", nullptr, nullptr, {}},  // hospitals are not searched
      {"ct", nullptr, nullptr, {"a", "b", "c"}},
      {"", "2025-03-01T00:00:00+00:00", "2025-03-02T00:00:00+00:00", {"a", "b", "c"}},
      {"", "2025-03-01T00:00:00+00:00", "2025-03-01T00:00:00+00:00", {"a"}},
      {"", "2025-03-01T00:00:01+00:00", "2025-03-01T23:59:59+00:00", {"b"}},
      {"", "2025-03-01T00:00:00+00:00", nullptr, {"e", "a", "b", "c"}},
      {"", nullptr, "2025-03-01T00:00:00+00:00", {"e", "a", "b", "c"}},
      {"cat", "2025-03-02T00:00:00+00:00", "2025-03-09T00:00:00+00:00", {"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search + " " + c.from.dump() + " " + c.to.dump());
    const auto reply = list(1, "Scheduled", c.search, c.from, c.to);
    EXPECT_EQ(ids(reply), c.expected);
    // totalItems counts the filtered rows. It equals the number of ids here because the results
    // fit on one page of 20.
    EXPECT_EQ(reply["totalItems"], c.expected.size());
    EXPECT_EQ(reply["pageSize"], 20);
  }
  const auto row = list(1, "Finished", "")["data"][0];
  // The complete row is compared, so an extra key would fail. Key order does not matter, as both
  // sides are parsed JSON. Gender and birth date come from the patient's form.
  EXPECT_EQ(row, json::parse(R"({"id":"d","patientGender":"Female","patientName":"Amira Haddad",)"
                             R"("patientBirthDate":"1990-05-01T00:00:00+00:00","surgeryName":"Tonsillectomy",)"
                             R"("hospitalName":"City","price":500000,"profit":200000,)"
                             R"("datetime":"2025-03-03T00:00:00+00:00","assistant":"Dr. Noor",)"
                             R"("anesthetist":"Dr. Samir","anesthesia":"General","summary":"","status":"Finished"})"));

  // Sort orders form a closed list, so descending order is refused by name and the text is not
  // passed on as SQL.
  const auto refused = server_.call("operations_list", json({{"page", 1},
                                                             {"status", "Scheduled"},
                                                             {"sortBy", "datetime DESC"},
                                                             {"search", ""},
                                                             {"duration", {{"from", nullptr}, {"to", nullptr}}}})
                                                           .dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, json("invalid args `sortBy` for command `operations_list`: unknown variant "
                               "`datetime DESC`, expected `datetime ASC`")
                              .dump());
}

// Creates 41 operations, one more than two full pages, so that the last page holds a single row.
TEST_F(Operations, ListPagesByTwenty) {
  for (int i = 0; i < 41; ++i) {
    // The remainder keeps the day between 1 and 28: i = 27 gives the 28th and i = 28 starts again
    // at the 1st, so each date exists in January.
    create(operation_form(fmt::format("o{:02}", i), "Cataract", "City", fmt::format("2025-01-{:02}", i % 28 + 1)));
  }
  struct Case {
    int page;
    std::size_t rows;
  };
  // Page 4 lies past the end and is empty, not an error. Pages 0 and -3 still return 20 rows,
  // while the reply repeats the number that was asked for. The totals do not depend on the page.
  for (const Case& c : std::vector<Case>{{1, 20}, {2, 20}, {3, 1}, {4, 0}, {0, 20}, {-3, 20}}) {
    SCOPED_TRACE(c.page);
    const auto reply = list(c.page, "Scheduled", "");
    EXPECT_EQ(reply["data"].size(), c.rows);
    EXPECT_EQ(reply["page"], c.page);
    EXPECT_EQ(reply["totalPages"], 3);
    EXPECT_EQ(reply["totalItems"], 41);
  }
}

// Begins with the empty case, where both lists must be present as [], and then checks counts that
// come from operations of different statuses.
TEST_F(Operations, StatisticsCountTheThreeMostCommonSurgeriesAndHospitals) {
  EXPECT_EQ(call_json(server_, "operations_statistics", json::object()).body,
            json::parse(R"({"mostCommonSurgeries":[],"mostCommonHospitals":[]})"));
  // The counter runs across the groups, because restarting it would repeat ids; the ten operations
  // become o0 to o9.
  int n = 0;
  // City is shared by two surgeries and reaches 4 + 2 = 6, so hospitals are counted separately
  // from surgeries. Appendectomy comes fourth and drops out. The counts within each list differ,
  // so no expected position hangs on a tie.
  for (const auto& [surgery, hospital, times, status] :
       std::vector<std::tuple<std::string, std::string, int, std::string>>{
           {"Cataract", "City", 4, "Canceled"}, {"Hernia", "Eye Centre", 3, "Finished"},
           {"Tonsillectomy", "City", 2, "Scheduled"}, {"Appendectomy", "Al-Amal", 1, "Scheduled"}}) {
    for (int i = 0; i < times; ++i) create(operation_form(fmt::format("o{}", n++), surgery, hospital, "2025-01-01", status));
  }
  // Marking the surgery deleted must not remove its past operations from the count; Cataract stays
  // first with 4.
  db::execute(server_.pool(), "UPDATE surgeries SET is_deleted = TRUE WHERE name = 'Cataract'");
  EXPECT_EQ(call_json(server_, "operations_statistics", json::object()).body,
            json::parse(R"({"mostCommonSurgeries":[{"name":"Cataract","count":4},{"name":"Hernia","count":3},)"
                        R"({"name":"Tonsillectomy","count":2}],"mostCommonHospitals":[{"name":"City","count":6},)"
                        R"({"name":"Eye Centre","count":3},{"name":"Al-Amal","count":1}]})"));
}

// Places five patients around the edges of two different periods: thirty whole days that end at
// today's midnight, and a rolling span that ends now.
TEST(PatientStatistics, CountsTheLastThirtyWholeDaysAndTheRollingMonth) {
  CommandServer server;
  using namespace std::chrono;
  // Rounding down to days gives midnight in UTC, and the stamps and expected dates are all counted
  // back from it.
  const auto today = floor<days>(system_clock::now());
  const auto at = [&](int days_back, seconds time_of_day) {
    return to_rfc3339(sys_seconds(today - days(days_back)) + time_of_day);
  };
  int n = 0;
  std::vector<sys_seconds> stamps;
  // Remembers each stamp besides sending it, so that the rolling count at the end can be worked
  // out from the same values.
  const auto add = [&](int days_back, seconds time_of_day) {
    stamps.push_back(sys_seconds(today - days(days_back)) + time_of_day);
    auto form = patient_form(fmt::format("p{}", n++), "Someone");
    form["createdAt"] = to_rfc3339(stamps.back());
    ASSERT_EQ(call_json(server, "patients_create", {{"data", form}, {"openSession", false}}).status, 200);
  };
  add(0, hours(0));    // today at midnight: also the end of yesterday
  add(0, seconds(1));  // today: in no day
  add(1, hours(12));   // yesterday
  add(30, hours(0));   // the first day's start
  add(31, hours(23));  // before the thirty days
  const auto now = system_clock::now();
  const auto statistics = call_json(server, "patients_statistics", json::object()).body;
  EXPECT_EQ(statistics["allPatients"], 5);
  const auto& daily = statistics["dailyPatients"];
  ASSERT_EQ(daily.size(), 30u);
  // The list runs from the oldest day to the newest: index 0 starts 30 days before today and index
  // 29 starts yesterday. Today has no entry.
  EXPECT_EQ(daily[0]["date"], at(30, hours(0)));
  EXPECT_EQ(daily[29]["date"], at(1, hours(0)));
  EXPECT_EQ(daily[0]["count"], 1);
  EXPECT_EQ(daily[29]["count"], 2) << "yesterday, and today's midnight which ends it";
  int sum = 0;
  for (const auto& day : daily) sum += day["count"].get<int>();
  // One patient from the first day and two from the last make three. The one a second after
  // midnight today and the one 31 days back are in no day.
  EXPECT_EQ(sum, 3);
  // A rolling window of 30 x 24 hours up to now, not whole days.
  int in_window = 0;
  // The expected number is computed, as it depends on the time of day. At 10:00 the window opens
  // at 10:00 thirty days ago, so the patient from that day's midnight is outside although the
  // daily list counts it, and three remain.
  for (const auto stamp : stamps) {
    if (stamp >= floor<seconds>(now) - days(30) && stamp <= now) ++in_window;
  }
  EXPECT_EQ(statistics["thisMonthPatients"], in_window);
}

// Sends arguments with one fault each and compares the exact refusal, then checks that no patient
// was stored.
TEST(BadArguments, AreRefusedWithTheDispatchersTextsBeforeAnythingIsWritten) {
  CommandServer server;
  struct Case {
    std::string command;
    json arguments;
    std::string rejection;
  };
  // Each of these forms starts out complete and gets one fault, so the reported error can have no
  // other cause.
  auto wrong_number = patient_form("p", "X");
  wrong_number["numberChildren"] = "2";
  auto wrong_list = patient_form("p", "X");
  wrong_list["drugsNames"] = "Aspirin";
  auto missing_key = patient_form("p", "X");
  missing_key.erase("bloodType");
  // The prefix names the top-level argument and the command. A fault deeper inside, such as
  // numberChildren, is reported under data without its own name. An argument that is absent
  // altogether gets a different text, with the missing key. JSON numbers and strings are not
  // converted into each other, and null does not stand for an empty string.
  const std::vector<Case> cases = {
      {"patients_list", {{"page", "1"}, {"search", ""}, {"sortBy", "full_name ASC"}},
       "invalid args `page` for command `patients_list`: invalid type: string \"1\", expected i32"},
      {"patients_list", {{"page", 1.5}, {"search", ""}, {"sortBy", "full_name ASC"}},
       "invalid args `page` for command `patients_list`: invalid type: floating point `1.5`, expected i32"},
      {"patients_retrieve", {{"id", 7}},
       "invalid args `id` for command `patients_retrieve`: invalid type: integer `7`, expected a string"},
      {"patients_create", {{"data", wrong_number}, {"openSession", false}},
       "invalid args `data` for command `patients_create`: invalid type: string \"2\", expected i32"},
      {"patients_create", {{"data", wrong_list}, {"openSession", false}},
       "invalid args `data` for command `patients_create`: invalid type: string \"Aspirin\", expected a sequence"},
      {"patients_create", {{"data", missing_key}, {"openSession", false}},
       "invalid args `data` for command `patients_create`: missing field `bloodType`"},
      {"patients_create", {{"data", patient_form("p", "X")}},
       "invalid args `openSession` for command `patients_create`: command patients_create missing required key "
       "openSession"},
      {"operations_list",
       {{"page", 1}, {"status", "Scheduled"}, {"sortBy", "datetime ASC"}, {"search", ""},
        {"duration", {{"from", 5}, {"to", nullptr}}}},
       "invalid args `duration` for command `operations_list`: invalid type: integer `5`, expected a string"},
      {"operations_create", {{"data", {{"id", "o"}}}},
       "invalid args `data` for command `operations_create`: missing field `patientId`"},
      {"papers_list", {{"patientId", nullptr}},
       "invalid args `patientId` for command `papers_list`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments.dump());
    const auto reply = server.call(c.command, c.arguments.dump());
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, json(c.rejection).dump());
  }
  // COUNT gives one row even for an empty table, so fetch_one has something to read. A patient
  // stored by one of the refused create commands would make it differ from 0.
  EXPECT_EQ(db::fetch_one(server.pool(), "SELECT COUNT(*) FROM patients", {},
                          [](db::Statement& row) { return row.column_int64(0); }),
            0);
}

}  // namespace
}  // namespace quillon
