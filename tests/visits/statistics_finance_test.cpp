/*
 * Checks the finance and statistics commands over visits, operations and requested tests, with
 * datetimes placed on and around the ends of ranges. Ranges are inclusive and compared as text, so
 * an instant shared by two neighbouring periods counts in both, and a null end matches nothing.
 * Two of the tests edit one database step by step and, between edits, compare the command's
 * answers and the kept per-day tables with plain queries over the visits. Those steps build on
 * each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "atoms/visits/services.hpp"
#include "utils/helpers/datetime.hpp"
#include "visits/visits_support.hpp"

namespace quillon {
namespace {

using testing::VisitsServer;

nlohmann::json range(const std::string& from, const std::string& to) { return {{"from", from}, {"to", to}}; }

nlohmann::json query(const std::string& key, nlohmann::json duration, nlohmann::json compared_to) {
  return {{"key", key}, {"duration", std::move(duration)}, {"comparedTo", std::move(compared_to)}};
}

// The change of income: divided by the smaller total; none without visit income to compare with.
TEST(Finance, IncreaseFollowsItsFormula) {
  // compared_visits is the visit income within compared: it decides whether there is an increase
  // at all, while compared enters the division. An empty increase stands for no answer, not for 0.
  struct Case {
    std::int64_t amount;
    std::int64_t compared;
    std::int64_t compared_visits;
    std::optional<double> increase;
  };
  // With the smaller total as divisor, 150 against 100 gives 50 / 100 = 50%, but 50 against 100
  // gives -50 / 50 = -100%. There is no result when the divisor is 0 or the compared period had no
  // visit income, even if its total is 80. A negative divisor turns the sign both ways: 100
  // against -50 is 150 / -50 = -300%, and -50 against 100 is -150 / -50 = 300%.
  const std::vector<Case> cases = {
      {150, 100, 100, 50.0},   {50, 100, 100, -100.0},  {100, 100, 100, 0.0},   {0, 100, 100, std::nullopt},
      {100, 0, 0, std::nullopt}, {100, 80, 0, std::nullopt}, {300, 100, 40, 200.0}, {100, 400, 400, -300.0},
      // A loss: the operations' profit is below zero.
      {-50, 100, 100, 300.0},  {100, -50, 10, -300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " vs " + std::to_string(c.compared));
    const auto increase = finance_increase(c.amount, c.compared, c.compared_visits);
    // Stops the test when only one side has a value, since the next line reads c.increase on the
    // strength of increase alone.
    ASSERT_EQ(increase.has_value(), c.increase.has_value());
    if (increase) EXPECT_DOUBLE_EQ(*increase, *c.increase);
  }
}

TEST(Finance, QueriesSumVisitsAndOperationsOverInclusiveRanges) {
  VisitsServer server;
  // Patients sit on range ends too: p joins at the instant that both ends January and starts
  // February, r at the last instant of February's range. February therefore has 3 new patients and
  // January 1.
  server.patient("p", "P", "Male", "2025-02-01T00:00:00+00:00");
  server.patient("q", "Q", "Female", "2025-02-28T23:59:59+00:00");
  server.patient("r", "R", "Female", "2025-03-01T00:00:00+00:00");
  // February: three visits at the largest price (beyond 2^31 together), one of them Checking.
  server.visit("f1", "p", "Finished", "2025-02-01T00:00:00+00:00", 2147483647);
  server.visit("f2", "p", "Paused", "2025-02-14T12:00:00+00:00", 2147483647);
  server.visit("f3", "q", "Checking", "2025-03-01T00:00:00+00:00", 2147483647);
  // Canceled, yet its 1000 is part of February's amount and it counts as a new operation.
  server.operation("o1", "p", "2025-02-10T09:00:00+00:00", 1000, "Canceled");
  // January: 100 from visits and a loss from an operation.
  server.visit("j1", "q", "Finished", "2025-01-05T10:00:00+00:00", 100);
  server.operation("o2", "q", "2025-01-20T09:00:00+00:00", -350);
  // December: operation profit only.
  server.operation("o3", "q", "2024-12-20T09:00:00+00:00", 500);

  const auto february = range("2025-02-01T00:00:00+00:00", "2025-03-01T00:00:00+00:00");
  const auto january = range("2025-01-01T00:00:00+00:00", "2025-02-01T00:00:00+00:00");
  const auto december = range("2024-12-01T00:00:00+00:00", "2025-01-01T00:00:00+00:00");
  // Answers come back in the order of the queries, so they are read by index below. The last query
  // compares January with itself, to tell an increase of 0 from a missing one.
  const auto answers = server.ok(
      "visits_finance_query",
      {{"queries",
        {query("2025 Feb", february, january), query("2025 Jan", january, december),
         query("open", {{"from", "2025-01-01T00:00:00+00:00"}, {"to", nullptr}}, january),
         query("same", january, january)}}});

  // Visits at both ends of February count (the first is also January's last instant).
  const std::int64_t february_amount = 3LL * 2147483647 + 1000;
  // January: 100 + 2147483647 (the visit at midnight of 1 February) - 350.
  const std::int64_t january_amount = 100 + 2147483647LL - 350;
  EXPECT_EQ(answers[0]["key"], "2025 Feb");
  // 3 * 2147483647 + 1000 = 6442451941, which no 32-bit integer holds, so the amount has to stay
  // in 64 bits from the sum to the reply.
  EXPECT_EQ(answers[0]["amount"], february_amount);
  EXPECT_EQ(answers[0]["newPatients"], 3);
  EXPECT_EQ(answers[0]["allVisits"], 3);
  EXPECT_EQ(answers[0]["newOperations"], 1);
  // Against January's total, the smaller one.
  EXPECT_DOUBLE_EQ(answers[0]["increase"].get<double>(),
                   static_cast<double>(february_amount - january_amount) / static_cast<double>(january_amount) * 100);
  EXPECT_EQ(answers[1]["amount"], january_amount);
  EXPECT_EQ(answers[1]["increase"], nullptr);  // December had no visit income
  EXPECT_EQ(answers[1]["allVisits"], 2);
  EXPECT_EQ(answers[1]["newPatients"], 1);
  EXPECT_EQ(answers[1]["newOperations"], 1);
  // An open end matches nothing.
  EXPECT_EQ(answers[2], (nlohmann::json{{"key", "open"},
                                        {"amount", 0},
                                        {"increase", nullptr},
                                        {"newPatients", 0},
                                        {"allVisits", 0},
                                        {"newOperations", 0}}));
  EXPECT_EQ(answers[3]["increase"], 0.0);

  EXPECT_EQ(server.ok("visits_finance_query", {{"queries", nlohmann::json::array()}}), nlohmann::json::array());
}

// Each of the three months holds one visit and no operation, so the totals are the prices:
// February against January is (150 - 100) / 100 = 50%, and January against December is (100 - 200)
// / 100 = -100%.
TEST(Finance, IncreaseAgainstTheComparisonPeriodThroughTheCommand) {
  VisitsServer server;
  server.patient("p");
  server.visit("a", "p", "Finished", "2025-02-10T10:00:00+00:00", 150);
  server.visit("b", "p", "Finished", "2025-01-10T10:00:00+00:00", 100);
  server.visit("c", "p", "Finished", "2024-12-10T10:00:00+00:00", 200);
  server.operation("loss", "p", "2020-01-10T10:00:00+00:00", -500);
  const auto february = range("2025-02-01T00:00:00+00:00", "2025-03-01T00:00:00+00:00");
  const auto january = range("2025-01-01T00:00:00+00:00", "2025-02-01T00:00:00+00:00");
  const auto december = range("2024-12-01T00:00:00+00:00", "2025-01-01T00:00:00+00:00");
  // Empty of visits only: the operation of -500 falls in it. An increase is still given, as the
  // visit income that matters is that of the comparison period, here January's 100.
  const auto empty = range("2020-01-01T00:00:00+00:00", "2020-02-01T00:00:00+00:00");
  const auto answers = server.ok("visits_finance_query", {{"queries",
                                                           {query("feb", february, january),
                                                            query("jan", january, december),
                                                            query("none", empty, january)}}});
  EXPECT_DOUBLE_EQ(answers[0]["increase"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(answers[1]["increase"].get<double>(), -100.0);
  // A loss: -500 against 100 is -(100 - -500) / -500 * 100.
  EXPECT_EQ(answers[2]["amount"], -500);
  EXPECT_DOUBLE_EQ(answers[2]["increase"].get<double>(), 120.0);
}

TEST(Finance, RangesThatDoNotReadAreRefusedWithTheArgumentTexts) {
  VisitsServer server;
  struct Case {
    std::string command;
    std::string body;
    std::string rejection;
  };
  // A fault inside a query is reported under the argument queries, not under the inner key's own
  // argument name. An absent id and a null patientId give different texts: the first is a missing
  // key, the second a wrong type. For sortBy the whole text must equal "datetime ASC", so SQL
  // appended to an order is an unknown variant.
  const std::vector<Case> cases = {
      {"visits_finance_query", R"({"queries":[{"key":"k","duration":{"from":5,"to":null},"comparedTo":{}}]})",
       "invalid args `queries` for command `visits_finance_query`: invalid type: integer `5`, expected a string"},
      {"visits_finance_query", R"({"queries":[{"key":"k","duration":{}}]})",
       "invalid args `queries` for command `visits_finance_query`: missing field `comparedTo`"},
      {"visits_finance_query", R"({"queries":{}})",
       "invalid args `queries` for command `visits_finance_query`: invalid type: map, expected a sequence"},
      {"visits_tests_statistics", R"({"duration":"2025-01-01"})",
       "invalid args `duration` for command `visits_tests_statistics`: invalid type: string \"2025-01-01\", expected "
       "struct FromTo"},
      {"visits_today_visits", R"({"datetime":{"from":true,"to":"x"}})",
       "invalid args `datetime` for command `visits_today_visits`: invalid type: boolean `true`, expected a string"},
      {"visits_list", R"({"page":1,"sortBy":"datetime ASC","duration":{"from":[],"to":""},"search":""})",
       "invalid args `duration` for command `visits_list`: invalid type: sequence, expected a string"},
      {"visits_list", R"({"page":"1","sortBy":"datetime ASC","duration":{},"search":""})",
       "invalid args `page` for command `visits_list`: invalid type: string \"1\", expected i32"},
      {"visits_list", R"({"page":1,"sortBy":"datetime DESC; DROP TABLE visits","duration":{},"search":""})",
       "invalid args `sortBy` for command `visits_list`: unknown variant `datetime DESC; DROP TABLE visits`, "
       "expected `datetime ASC`"},
      {"visits_patient_visits", R"({"patientId":null})",
       "invalid args `patientId` for command `visits_patient_visits`: invalid type: null, expected a string"},
      {"visits_get_session", R"({})",
       "invalid args `id` for command `visits_get_session`: command visits_get_session missing required key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(server.refused(c.command, c.body), c.rejection);
  }
}

// The visit totals of a range, whether added up from the day totals or read from the visits, are
// those of the plain sum over the visits, through every change a visit can undergo.
TEST(Finance, VisitTotalsEqualThePlainSumThroughEveryChange) {
  VisitsServer server;
  server.patient("p");
  server.patient("q");
  // Some ranges cut into a day, cover a single instant or run backwards, so whole-day totals alone
  // cannot answer them all. Bounds are compared as text: "2025-01-03" and "2025-01-03T" both sort
  // before "2025-01-03T00:00:00+00:00" and so leave out the visits of 3 January, while "2025" to
  // "2026" takes in the whole year.
  const std::vector<nlohmann::json> ranges = {
      range("2025-01-01T00:00:00+00:00", "2025-01-03T00:00:00+00:00"),
      range("2025-01-01T12:00:00+00:00", "2025-01-03T12:00:00+00:00"),
      range("2025-01-02T00:00:00+00:00", "2025-01-02T23:59:59+00:00"),
      range("2025-01-02T10:00:00+00:00", "2025-01-02T10:00:00+00:00"),
      range("2025-01-01T23:59:59+00:00", "2025-01-02T00:00:00+00:00"),
      range("2025-01-01", "2025-01-03"),
      range("2025-01-01", "2025-01-03T"),
      range("2024-12-31T23:00:00+00:00", "2025-02-01T00:00:00+00:00"),
      range("2025-01-03T00:00:00+00:00", "2025-01-01T00:00:00+00:00"),
      range("2025-01-02T10:00:01+00:00", "2025-01-02T09:00:00+00:00"),
      range("2000-01-01T00:00:00+00:00", "2100-01-01T00:00:00+00:00"),
      range("2025", "2026"),
      range("", "2025-01-02T12:00:00+00:00"),
      range("2025-01-02x", "2025-01-0z"),
      {{"from", "2025-01-01T00:00:00+00:00"}, {"to", nullptr}},
      {{"from", nullptr}, {"to", "2025-01-03T00:00:00+00:00"}},
  };
  // Asks for all the ranges in one command, then compares the kept rows with a new grouping by
  // day, where a datetime that does not begin with a date goes under the day ''. Rows with visits
  // at 0 are left out, so a day may keep such a row after its last visit is gone.
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    nlohmann::json queries = nlohmann::json::array();
    for (const auto& r : ranges) queries.push_back(query(r.dump(), r, r));
    const auto answers = server.ok("visits_finance_query", {{"queries", queries}});
    // A failed ASSERT leaves only this lambda. That keeps answers[i] within bounds, while later
    // steps still run.
    ASSERT_EQ(answers.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      SCOPED_TRACE(ranges[i].dump());
      // A JSON null becomes an SQL NULL; BETWEEN then holds for no row, the sum is NULL and
      // COALESCE makes it the 0 that the command answers.
      const auto value = [](const nlohmann::json& end) -> db::Value {
        if (end.is_null()) return nullptr;
        return end.get<std::string>();
      };
      const std::vector<db::Value> bounds{value(ranges[i]["from"]), value(ranges[i]["to"])};
      EXPECT_EQ(answers[i]["amount"].get<std::int64_t>(),
                server.integer("SELECT COALESCE(SUM(price), 0) FROM visits WHERE datetime BETWEEN ? AND ?", bounds));
      EXPECT_EQ(answers[i]["allVisits"].get<std::int64_t>(),
                server.integer("SELECT COUNT(*) FROM visits WHERE datetime BETWEEN ? AND ?", bounds));
    }
    // The kept totals are the visits' own, day by day.
    EXPECT_EQ(server.texts("SELECT day || ' ' || visits || ' ' || amount FROM visit_day_totals WHERE visits <> 0 "
                           "ORDER BY day"),
              server.texts("SELECT day || ' ' || n || ' ' || amount FROM (SELECT CASE WHEN datetime GLOB "
                           "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' THEN substr(datetime, 1, 10) ELSE '' END AS "
                           "day, COUNT(*) AS n, SUM(price) AS amount FROM visits GROUP BY 1) ORDER BY day"));
  };

  struct Change {
    std::string label;
    std::string sql;
    std::vector<db::Value> values;
  };
  // Each change acts on what the earlier ones left. At first 1 January holds a and b for 300, 2
  // January c and d for 700, and 3 January e and f for 1100. The cut date '2025-01-0' puts odd
  // under the day '' until it is mended, and deleting q removes c and d. After the last change b
  // and e remain on 1 January for 700, and odd and f on 2 January for 7 + 601 = 608.
  const std::vector<Change> changes = {
      {"visits at the day boundaries",
       "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES ('a', 'p', 100, '2025-01-01T00:00:00+00:00', "
       "'Finished'), ('b', 'p', 200, '2025-01-01T23:59:59+00:00', 'Paused'), ('c', 'q', 300, "
       "'2025-01-02T00:00:00+00:00', 'Finished'), ('d', 'q', 400, '2025-01-02T10:00:00+00:00', 'Checking'), ('e', "
       "'p', 500, '2025-01-03T00:00:00+00:00', 'Finished'), ('f', 'p', 600, '2025-01-03T12:00:00+00:00', 'Finished')",
       {}},
      {"a price changes", "UPDATE visits SET price = 2147483647 WHERE id = 'd'", {}},
      {"a status changes", "UPDATE visits SET status = 'Finished' WHERE id = 'b'", {}},
      {"a visit moves to another day", "UPDATE visits SET datetime = '2025-01-01T12:00:00+00:00' WHERE id = 'e'", {}},
      {"a visit moves within its day", "UPDATE visits SET datetime = '2025-01-02T23:59:59+00:00' WHERE id = 'c'", {}},
      {"a visit with a time that is not a date",
       "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES ('odd', 'p', 7, '2025-01-0', 'Finished')",
       {}},
      {"the odd time is mended", "UPDATE visits SET datetime = '2025-01-02T05:00:00+00:00' WHERE id = 'odd'", {}},
      {"a visit is deleted", "DELETE FROM visits WHERE id = 'a'", {}},
      {"a patient's deletion takes its visits", "DELETE FROM patients WHERE id = 'q'", {}},
      {"price and time change at once",
       "UPDATE visits SET price = price + 1, datetime = '2025-01-02T10:00:00+00:00' WHERE id = 'f'", {}},
  };
  check("no visits");
  for (const Change& change : changes) {
    // Written straight to the tables, past the commands, so the day totals have to follow the
    // change of the row itself and not the command that made it.
    server.exec(change.sql, change.values);
    check(change.label);
  }
  // The commands that write visits keep the totals too.
  server.ok("visits_create", {{"data", testing::visit_data("new", "p", 250)}});
  // The price goes from 250 to 300, so the day's amount must rise by 50 while its count of visits
  // stays.
  server.ok("visits_set_price", {{"id", "new"}, {"price", 300}});
  check("a visit created and priced through the commands");
  server.ok("visits_delete_session", {{"id", "new"}});
  check("the session deleted");
}

TEST(VisitStatistics, SevenWholeUtcDaysBeforeTodayByGender) {
  VisitsServer server;
  server.patient("m", "M", "Male");
  server.patient("f", "F", "Female");
  server.patient("n", "N", "NotSpecified");
  // Read before the command so that visits can be placed on its days; days[0] is the oldest and
  // days[6] the latest.
  const auto days = last_days_ranges(7);
  // Two days ago: a visit at its midnight start also ends the day before.
  server.visit("a", "m", "Finished", days[4].from);
  server.visit("b", "f", "Paused", days[4].from.substr(0, 11) + "12:00:00+00:00");
  // Counted neither as male nor as female: this day's expected pair is {1, 1} although three
  // visits fall in it.
  server.visit("c", "n", "Finished", days[4].from.substr(0, 11) + "13:00:00+00:00");
  server.visit("d", "f", "Checking", days[6].from.substr(0, 11) + "23:59:59+00:00");
  // Today and eight days ago are outside.
  server.visit("today", "m", "Finished", now_rfc3339());
  server.visit("old", "m", "Finished", days[0].from.substr(0, 11) + "00:00:00+00:00");
  // One second before the oldest range begins, the nearest time that must not count. It is
  // computed through a time point because the step back crosses into the previous day.
  server.exec("UPDATE visits SET datetime = ? WHERE id = 'old'", {to_rfc3339(*parse_date_or_datetime(days[0].from) - std::chrono::seconds(1))});

  const auto reply = server.ok("visits_statistics");
  // The command works out its own seven days. If midnight passed since days was read, the visits
  // sit one place off, so the test is skipped; equal ranges after the reply mean that both used
  // the same days.
  if (last_days_ranges(7) != days) GTEST_SKIP() << "the UTC day changed during the test";
  ASSERT_EQ(reply["dailyVisits"].size(), 7u);
  std::vector<std::pair<int, int>> counts;
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(reply["dailyVisits"][i]["date"], days[i].from);
    EXPECT_TRUE(days[i].from.ends_with("T00:00:00+00:00")) << days[i].from;
    counts.emplace_back(reply["dailyVisits"][i]["males"].get<int>(), reply["dailyVisits"][i]["females"].get<int>());
  }
  // Visit a lies at the midnight that ends days[3] and starts days[4], so it counts as a male on
  // both; b makes days[4] {1, 1}, and d gives days[6] its one female.
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));
}

TEST(VisitStatistics, RequestedTestsOfARangeMostRequestedFirst) {
  VisitsServer server;
  server.patient("p");
  server.visit("a", "p", "Finished", "2025-01-01T00:00:00+00:00");
  server.visit("b", "p", "Checking", "2025-01-31T23:59:59+00:00");
  server.visit("c", "p", "Paused", "2025-01-15T10:00:00+00:00");
  server.visit("outside", "p", "Finished", "2025-02-01T00:00:00+00:00");
  server.ok("visits_set_tests", {{"id", "a"}, {"tests", {"CBC", "Urea"}}, {"note", ""}});
  server.ok("visits_set_tests", {{"id", "b"}, {"tests", {"CBC", "Lipids"}}, {"note", ""}});
  server.ok("visits_set_tests", {{"id", "c"}, {"tests", {"CBC", "Urea"}}, {"note", ""}});
  // Counting this visit would make Lipids 2, level with Urea, and bring Iron into the list.
  server.ok("visits_set_tests", {{"id", "outside"}, {"tests", {"Lipids", "Iron"}}, {"note", ""}});
  // A test marked deleted keeps its place in the statistics: Urea is still expected with its 2
  // requests.
  server.exec("UPDATE tests SET is_deleted = TRUE WHERE name = 'Urea'");
  EXPECT_EQ(server.ok("visits_tests_statistics", {{"duration", range("2025-01-01T00:00:00+00:00",
                                                                     "2025-01-31T23:59:59+00:00")}}),
            (nlohmann::json{{{"name", "CBC"}, {"count", 3}}, {{"name", "Urea"}, {"count", 2}},
                            {{"name", "Lipids"}, {"count", 1}}}));
  EXPECT_EQ(server.ok("visits_tests_statistics", {{"duration", range("2030-01-01", "2030-02-01")}}),
            nlohmann::json::array());
  EXPECT_EQ(server.ok("visits_tests_statistics", {{"duration", {{"from", nullptr}, {"to", nullptr}}}}),
            nlohmann::json::array());
}

// The requested tests of a range, whether added up from the day counts or read from the
// requests, are those of the plain query, through every change of a request or of its visit.
TEST(VisitStatistics, RequestedTestsEqualThePlainCountThroughEveryChange) {
  VisitsServer server;
  server.patient("p");
  server.patient("q");
  server.visit("a", "p", "Finished", "2025-01-01T00:00:00+00:00");
  server.visit("b", "p", "Paused", "2025-01-01T23:59:59+00:00");
  server.visit("c", "q", "Finished", "2025-01-02T00:00:00+00:00");
  server.visit("d", "q", "Checking", "2025-01-02T10:00:00+00:00");
  server.visit("e", "p", "Finished", "2025-01-03T00:00:00+00:00");
  server.visit("f", "q", "Finished", "2025-01-04T12:00:00+00:00");
  // Some of these cut into a day, where its day count would take in too much: from 12:00 on 1
  // January, visit b at 23:59:59 counts but a at midnight does not.
  const std::vector<nlohmann::json> ranges = {
      range("2025-01-01T00:00:00+00:00", "2025-01-03T00:00:00+00:00"),
      range("2025-01-01T12:00:00+00:00", "2025-01-04T12:00:00+00:00"),
      range("2025-01-02T00:00:00+00:00", "2025-01-02T23:59:59+00:00"),
      range("2025-01-02T10:00:00+00:00", "2025-01-02T10:00:00+00:00"),
      range("2025-01-01", "2025-01-04"),
      range("2024-12-01T00:00:00+00:00", "2025-02-01T00:00:00+00:00"),
      range("2025-01-03T00:00:00+00:00", "2025-01-01T00:00:00+00:00"),
      range("2025", "2026"),
      {{"from", "2025-01-01T00:00:00+00:00"}, {"to", nullptr}},
  };
  // Answers are compared as an ordered list of names and counts, so the ranking is checked with
  // the numbers: equal counts must be ordered by name.
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const auto& r : ranges) {
      SCOPED_TRACE(r.dump());
      const auto reply = server.ok("visits_tests_statistics", {{"duration", r}});
      std::vector<std::string> answered;
      for (const auto& common : reply) {
        answered.push_back((common["name"].is_null() ? std::string("NULL") : common["name"].get<std::string>()) + " " +
                           std::to_string(common["count"].get<int>()));
      }
      // Wrapped in db::Value on both sides, so that nullptr stays an SQL NULL and is not taken for
      // a string pointer.
      const std::vector<db::Value> bounds{r["from"].is_null() ? db::Value(nullptr) : db::Value(r["from"].get<std::string>()),
                                          r["to"].is_null() ? db::Value(nullptr) : db::Value(r["to"].get<std::string>())};
      EXPECT_EQ(answered, server.texts("SELECT COALESCE(t.name, 'NULL') || ' ' || COUNT(t.name) FROM visits AS v JOIN "
                                       "visits__tests AS vt ON vt.visit_id = v.id LEFT JOIN tests AS t ON t.id = "
                                       "vt.test_id WHERE v.datetime BETWEEN ? AND ? GROUP BY t.name ORDER BY "
                                       "COUNT(t.name) DESC, t.name ASC",
                                       bounds));
    }
    EXPECT_EQ(server.texts("SELECT day || ' ' || test_id || ' ' || requests FROM visit_day_tests WHERE requests <> 0 "
                           "ORDER BY day, test_id"),
              server.texts("SELECT day || ' ' || test_id || ' ' || n FROM (SELECT CASE WHEN v.datetime GLOB "
                           "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' THEN substr(v.datetime, 1, 10) ELSE '' END "
                           "AS day, vt.test_id, COUNT(*) AS n FROM visits__tests AS vt JOIN visits AS v ON v.id = "
                           "vt.visit_id GROUP BY 1, 2) ORDER BY day, test_id"));
  };
  const auto set_tests = [&](const std::string& visit, const std::vector<std::string>& tests) {
    server.ok("visits_set_tests", {{"id", visit}, {"tests", tests}, {"note", ""}});
  };
  check("no requests");
  for (const char* visit : {"a", "b", "c", "d", "e", "f"}) set_tests(visit, {"CBC", "Urea"});
  set_tests("b", {"CBC", "Lipids", "Iron"});
  check("requested");
  set_tests("c", {"Iron"});
  check("a visit's tests replaced");
  // Visit a changes its day from 1 to 3 January, so its requests must move between day counts. In
  // the next line d stays on 2 January and only leaves the range made of the instant 10:00.
  server.exec("UPDATE visits SET datetime = '2025-01-03T08:00:00+00:00' WHERE id = 'a'");
  server.exec("UPDATE visits SET datetime = '2025-01-02T23:00:00+00:00' WHERE id = 'd'");
  server.exec("UPDATE visits SET status = 'Finished' WHERE id = 'b'");
  check("visits moved and closed");
  // Both of e's requests now name Iron, so one visit counts twice for the same test.
  server.exec("UPDATE visits__tests SET test_id = (SELECT id FROM tests WHERE name = 'Iron') WHERE visit_id = 'e'");
  // The requests of b pass to f, which takes them from 1 January to 4 January without any change
  // to the visits themselves.
  server.exec("UPDATE visits__tests SET visit_id = 'f' WHERE visit_id = 'b'");
  check("requests changed");
  server.exec("UPDATE tests SET is_deleted = TRUE WHERE name = 'Urea'");
  // 'soon' does not begin with a date, so its request is kept under the day ''. As text it sorts
  // after "2026", so no range here reaches it and only the comparison of the kept counts sees it.
  server.exec("INSERT INTO visits (id, patient_id, price, datetime, status) VALUES ('odd', 'p', 0, 'soon', 'Finished')");
  set_tests("odd", {"CBC"});
  check("a deleted test and a visit without a day");
  // Requests disappear in three ways: with their visit, on their own, and with the patient whose
  // visits go. What remains is e with its two requests for Iron on 3 January.
  server.exec("DELETE FROM visits WHERE id IN ('a', 'odd')");
  server.exec("DELETE FROM visits__tests WHERE visit_id = 'c'");
  server.exec("DELETE FROM patients WHERE id = 'q'");
  check("deleted");
}

}  // namespace
}  // namespace quillon
