/*
 * Sends visit commands to a test server and checks the answer, the rows left in the database, the
 * events and the pushes to a secretary station. The rule behind most of it is that one visit at a
 * time may be Checking: creating or opening a second is refused until the first is paused,
 * finished or deleted. Tests of refusals take a snapshot of the visit tables first and compare it
 * afterwards, to show that nothing was written. Table-driven tests that change a visit's status
 * build a new server for each case, so no Checking visit is carried into the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/secretary_station.hpp"
#include "utils/helpers/store.hpp"
#include "visits/visits_support.hpp"

namespace quillon {
namespace {

using testing::visit_data;
using testing::VisitsServer;

// The events emitted so far, by name; waits briefly for the first one.
std::vector<std::string> drain(platform::EventHub::Subscription& events) {
  // The first wait lasts up to 200 ms, later ones 20 ms, and the first wait that runs out ends the
  // list. A test that expects no events therefore pays the full 200 ms.
  std::vector<std::string> names;
  while (auto event = events.next(std::chrono::milliseconds(names.empty() ? 200 : 20))) {
    // Name and payload are joined by a space, so an event with an empty array reads
    // "session-closed-event []".
    names.push_back(event->name + " " + event->payload);
  }
  return names;
}

TEST(VisitLifecycle, CreateStoresACheckingVisitStampedNowAndCopiesMeasuredValuesToThePatient) {
  struct Case {
    double weight;
    double height;
    double patient_weight;  // the patient starts at 60 kg, 170 cm
    double patient_height;
  };
  // Only a value above zero reaches the patient: {72.5, 0} sets the weight and leaves the height
  // at 170, while {-3, -1} changes neither. The visit's own row keeps what was sent, -3 included.
  const std::vector<Case> cases = {
      {0, 0, 60, 170},
      {72.5, 0, 72.5, 170},
      {0, 181, 60, 181},
      {-3, -1, 60, 170},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    // The create below leaves a Checking visit behind, which would make a shared server refuse the
    // next case.
    VisitsServer server;
    server.patient("p");
    const std::string id = "v" + std::to_string(++n);
    EXPECT_EQ(server.ok("visits_create", {{"data", visit_data(id, "p", 150, c.weight, c.height)}}), nullptr);
    EXPECT_EQ(server.status_of(id), "Checking");
    EXPECT_EQ(server.integer("SELECT price FROM visits WHERE id = ?", {id}), 150);
    EXPECT_EQ(server.real("SELECT weight FROM visits WHERE id = ?", {id}), c.weight);
    EXPECT_EQ(server.real("SELECT height FROM visits WHERE id = ?", {id}), c.height);
    EXPECT_EQ(server.real("SELECT weight FROM patients WHERE id = 'p'"), c.patient_weight);
    EXPECT_EQ(server.real("SELECT height FROM patients WHERE id = 'p'"), c.patient_height);
    const std::string datetime = server.text("SELECT datetime FROM visits WHERE id = ?", {id});
    // Checks the shape only: whole seconds without a fraction, and the offset written as "+00:00"
    // rather than "Z".
    EXPECT_TRUE(std::regex_match(datetime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)"))) << datetime;
  }
}

// Each command from each status, with a single visit in the database.
TEST(VisitLifecycle, TransitionsAndTheirEvents) {
  struct Case {
    std::string from;
    std::string command;
    std::string to;
    bool closes;  // announces "session-closed-event"
  };
  // Deleting removes the row only when the visit is Checking; a Paused or Finished one stays as it
  // was, but the closing event is still sent. Opening sends no such event, even for a visit that
  // is already Checking. "(none)" is what status_of gives once the row is gone.
  const std::vector<Case> cases = {
      {"Paused", "visits_open", "Checking", false},      {"Finished", "visits_open", "Checking", false},
      {"Checking", "visits_open", "Checking", false},    {"Checking", "visits_pause_session", "Paused", true},
      {"Checking", "visits_close_session", "Finished", true}, {"Finished", "visits_pause_session", "Paused", true},
      {"Paused", "visits_close_session", "Finished", true},   {"Checking", "visits_delete_session", "(none)", true},
      {"Paused", "visits_delete_session", "Paused", true},    {"Finished", "visits_delete_session", "Finished", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " " + c.command);
    VisitsServer server;
    server.patient("p");
    server.visit("v", "p", c.from);
    // The subscription starts before the command runs, so an event sent during the command is
    // caught.
    auto events = server.app().events().subscribe();
    EXPECT_EQ(server.ok(c.command, {{"id", "v"}}), nullptr);
    EXPECT_EQ(server.status_of("v"), c.to);
    const std::vector<std::string> expected =
        c.closes ? std::vector<std::string>{"session-closed-event []"} : std::vector<std::string>{};
    // Comparing the whole list also catches a second event, not just a missing one.
    EXPECT_EQ(drain(*events), expected);
  }
}

TEST(VisitLifecycle, UnknownIdsChangeNothingAndStillAnswer) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Paused");
  auto events = server.app().events().subscribe();
  for (const char* command : {"visits_open", "visits_pause_session", "visits_close_session", "visits_delete_session"}) {
    EXPECT_EQ(server.ok(command, {{"id", "nobody"}}), nullptr) << command;
  }
  EXPECT_EQ(server.status_of("v"), "Paused");
  // Pausing, closing and deleting each announce the closed session even though no row matched;
  // opening announces nothing. Four commands thus give three events.
  EXPECT_EQ(drain(*events).size(), 3u);
}

TEST(VisitLifecycle, DeletingTheCheckingVisitTakesItsListsWithIt) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Checking");
  // In this JSON notation {"Flu"} is an array with one name, and the extra braces around the
  // medication make an array with one object.
  server.ok("visits_set_diagnoses", {{"id", "v"}, {"diagnosesNames", {"Flu"}}});
  server.ok("visits_set_medications", {{"id", "v"}, {"medications", {{{"id", ""}, {"name", "Aspirin"},
                                                                       {"frequency", "1x"}, {"note", ""}}}}});
  server.ok("visits_delete_session", {{"id", "v"}});
  // With a single visit in the database the counts need no filter: a row left in either link table
  // would belong to the deleted visit.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits"), 0);
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__diagnoses"), 0);
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits__medications"), 0);
  // The catalog entries stay.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM diagnoses WHERE name = 'Flu'"), 1);
}

TEST(VisitLifecycle, ASecondCheckingVisitIsRefusedAndNothingIsWritten) {
  VisitsServer server;
  server.patient("p");
  server.patient("q");
  server.visit("active", "p", "Checking");
  server.visit("paused", "q", "Paused");
  server.visit("finished", "q", "Finished");
  // Taken after the three visits are in place, so later differences can come only from the refused
  // commands.
  const std::string before = server.visit_tables_snapshot();

  // Both ways to a second Checking visit are tried: creating one, then opening one from Paused and
  // one from Finished. The visit in the way belongs to another patient, so the limit holds for the
  // whole database and not for each patient.
  EXPECT_EQ(server.refused("visits_create", nlohmann::json{{"data", visit_data("new", "q", 0, 80, 190)}}.dump()),
            "There is an active session");
  EXPECT_EQ(server.refused("visits_open", R"({"id":"paused"})"), "There is an active session");
  EXPECT_EQ(server.refused("visits_open", R"({"id":"finished"})"), "There is an active session");
  EXPECT_EQ(server.visit_tables_snapshot(), before);

  // Reopening the active visit itself is no second session.
  EXPECT_EQ(server.ok("visits_open", {{"id", "active"}}), nullptr);
  // Once it is paused, another may open.
  server.ok("visits_pause_session", {{"id", "active"}});
  EXPECT_EQ(server.ok("visits_open", {{"id", "finished"}}), nullptr);
  EXPECT_EQ(server.status_of("finished"), "Checking");
  // Counts over the whole table, to show that "active" did not come back to Checking when
  // "finished" was opened.
  EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits WHERE status = 'Checking'"), 1);
}

// Many windows (or a window and the secretary station) open at the same moment: one wins.
TEST(VisitLifecycle, ConcurrentOpensLeaveExactlyOneCheckingVisit) {
  // Creating and opening are raced separately, since each has to check for an active visit and
  // write its own without another caller getting in between. If two callers could both pass the
  // check before either wrote, two visits would end up Checking.
  for (const bool creating : {true, false}) {
    SCOPED_TRACE(creating ? "visits_create" : "visits_open");
    VisitsServer server;
    constexpr int kCallers = 8;
    server.patient("p");
    for (int i = 0; i < kCallers; ++i) server.visit("paused" + std::to_string(i), "p", "Paused");
    std::atomic<int> opened = 0;
    std::atomic<int> refused = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      // The index is copied because the loop goes on changing it while the thread runs; the rest
      // may be shared by reference since the threads are joined before those variables go out of
      // scope.
      callers.emplace_back([&, i] {
        const auto reply = creating
                               ? server.call("visits_create", nlohmann::json{{"data", visit_data("new" + std::to_string(i), "p")}}.dump())
                               : server.call("visits_open", nlohmann::json{{"id", "paused" + std::to_string(i)}}.dump());
        // Successes and the expected refusal are counted apart, so a caller that gets some other
        // error raises neither and the total falls short of 8.
        if (reply.status == 200) ++opened;
        // The body is a JSON string, so its quotes are part of the comparison.
        if (reply.status == 400 && reply.body == R"("There is an active session")") ++refused;
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_EQ(refused.load(), kCallers - 1);
    EXPECT_EQ(server.integer("SELECT COUNT(*) FROM visits WHERE status = 'Checking'"), 1);
  }
}

TEST(VisitLifecycle, CreateRefusalsWriteNothing) {
  VisitsServer server;
  server.patient("p");
  // This visit is Finished rather than Checking, so the refusals below cannot come from an active
  // session.
  server.visit("taken", "p", "Finished");
  const std::string before = server.visit_tables_snapshot();
  struct Case {
    nlohmann::json data;
    std::string rejection;
  };
  // Starts from valid data and replaces one field, so each refusal has a single cause.
  auto with = [](const std::string& key, nlohmann::json value) {
    auto data = visit_data("v", "p", 0, 70, 0);
    data[key] = std::move(value);
    return data;
  };
  // The price is called u32 in the type error but stops at 2147483647, so 2147483648 is refused
  // although 32 unsigned bits could hold it. A whole number out of range is an invalid value; 12.5
  // is an invalid type.
  const std::vector<Case> cases = {
      {with("price", -1),
       "invalid args `data` for command `visits_create`: invalid value: integer `-1`, expected an integer from 0 to "
       "2147483647"},
      {with("price", 2147483648LL),
       "invalid args `data` for command `visits_create`: invalid value: integer `2147483648`, expected an integer "
       "from 0 to 2147483647"},
      {with("price", 12.5),
       "invalid args `data` for command `visits_create`: invalid type: floating point `12.5`, expected u32"},
      {with("weight", "70"),
       "invalid args `data` for command `visits_create`: invalid type: string \"70\", expected f64"},
      {with("patientId", 7),
       "invalid args `data` for command `visits_create`: invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.dump());
    EXPECT_EQ(server.refused("visits_create", nlohmann::json{{"data", c.data}}.dump()), c.rejection);
  }
  // Reasons found by the database: an id in use, a patient that does not exist.
  EXPECT_NE(server.refused("visits_create", nlohmann::json{{"data", visit_data("taken", "p", 0, 70)}}.dump()), "");
  // The database's wording is not fixed here, only that there is some text. The id "v" is still
  // free, so the unknown patient is the cause.
  EXPECT_NE(server.refused("visits_create", nlohmann::json{{"data", visit_data("v", "nobody", 0, 70)}}.dump()), "");
  EXPECT_EQ(server.visit_tables_snapshot(), before);
}

// Creating or opening a visit tells a linked secretary station; a refused one tells it nothing.
TEST(VisitLifecycle, OpeningAVisitPushesItsSessionStateWhileLinked) {
  testing::FakeSecretaryStation station{"127.0.0.41"};
  station.start();
  struct Case {
    std::string status;
    std::size_t pushes;
  };
  // Two pushes are the create and the final open; the refused open and the pause add none.
  // "Incompatible" still counts as linked, while "Disconnected" and "NoNetwork" do not.
  for (const Case& c : std::vector<Case>{{"Connected", 2}, {"Incompatible", 2}, {"Disconnected", 0}, {"NoNetwork", 0}}) {
    SCOPED_TRACE(c.status);
    // The station outlives the cases, so what an earlier case sent must be cleared or it would be
    // added to this count.
    station.clear_received();
    VisitsServer server;
    config_set(server.pool(), "secretary_ip", "127.0.0.41");
    config_set(server.pool(), "conn_status", c.status);
    server.patient("p");
    server.visit("paused", "p", "Paused");
    server.ok("visits_create", {{"data", visit_data("new", "p")}});
    server.refused("visits_open", R"({"id":"paused"})");
    // Pausing "new" frees the one Checking place, without which the open on the next line would be
    // refused as the one before was.
    server.ok("visits_pause_session", {{"id", "new"}});
    server.ok("visits_open", {{"id", "paused"}});
    const auto pushes = station.received_on("/session-state");
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(pushes.size(), c.pushes);
    if (c.pushes == 0) continue;
    const auto first = nlohmann::json::parse(pushes[0].body);
    EXPECT_EQ(first["appointmentId"], "new");
    EXPECT_EQ(first["state"], "Checking");
    EXPECT_EQ(first["patient"]["id"], "p");
    // The order matters as well: the created visit is pushed first, the reopened one second.
    EXPECT_EQ(nlohmann::json::parse(pushes[1].body)["appointmentId"], "paused");
  }
}

}  // namespace
}  // namespace quillon
