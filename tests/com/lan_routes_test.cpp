/*
 * Drives a running LAN server with requests and compares the reply, the database rows, the files
 * and the events sent to the interface after each. The fixture's `station` holds the application
 * state and `server` listens on a loopback port; the source address of a request decides whether
 * it counts as the paired station. Most tests therefore call `pair` first, while the pairing tests
 * reach that state through "/connect" itself. Reading `station.events()` also takes the events
 * away, so tests call it to start the next check from nothing. Refusals are checked twice: by
 * status and text, and by what they left unchanged.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_support.hpp"
#include "core/com/link_loop.hpp"
#include "core/com/server/routes.hpp"
#include "fakes/secretary_station.hpp"
#include "support/memory.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"

// Each LAN route's replies and refusals, from the paired station's address.
namespace quillon {
namespace {

using testing::FakeSecretaryStation;
using testing::FormPart;
using testing::LanFixture;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Compared byte for byte, so a change in spacing or wording of this reply fails the tests that use
// it.
constexpr const char* kActiveSession = R"({"detail":"There is an active session"})";

class OpenVisitRoutes : public LanFixture {
 protected:
  // The table name is pasted into the SQL text, so it must be a plain name written in the test.
  std::int64_t rows(const std::string& table) { return station.count("SELECT COUNT(*) FROM " + table); }
};

TEST_F(OpenVisitRoutes, EveryOpeningIsRefusedWhileAVisitIsChecking) {
  pair();
  station.patient("p1");
  station.visit("v-checking", "p1", "Checking");
  station.visit("v-paused", "p1", "Paused");
  // The last body gives the session as an array, read by position, and names the very visit that
  // is being checked: even that one is not opened a second time.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"/open-visit/new", testing::appointment_json("b1", "p-new")},
      {"/open-visit/registered", testing::open_visit_json("b2", "p1")},
      {"/open-visit/paused", R"({"appointmentId":"v-paused"})"},
      {"/open-visit/paused", R"(["v-checking"])"},
  };
  for (const auto& [target, body] : requests) {
    const auto reply = post_json(target, body);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.body, kActiveSession) << target;
    EXPECT_EQ(reply.header("content-type"), "application/json");
  }
  // One patient and two visits are what the test put in. A third visit, or the booked "p-new",
  // would mean that a refused opening had stored something before it was turned away.
  EXPECT_EQ(rows("patients"), 1);
  EXPECT_EQ(rows("visits"), 2);
  EXPECT_EQ(station.text("SELECT status FROM visits WHERE id = 'v-paused'"), "Paused");
  EXPECT_TRUE(station.events(50ms).empty());
}

TEST_F(OpenVisitRoutes, ABookedPatientIsRegisteredWithTheVisitAndThePushPrecedesTheReply) {
  // The fake has to listen before the request goes out, because the server contacts it while it
  // handles that request. It has an address of its own, and the request is sent from there too.
  FakeSecretaryStation fake("127.0.0.60");
  fake.start();
  station.link_to("127.0.0.60");
  const auto reply = post_json("/open-visit/new", testing::appointment_json("b1", "p-new"), "127.0.0.60");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  // The session state has reached the station by the time the reply is out.
  const auto pushes = fake.received_on("/session-state");
  // Stops the test when no push or more than one arrived, since the next lines read `pushes[0]`.
  ASSERT_EQ(pushes.size(), 1U);
  // The birth date is read back from the database because the test does not fix it; the rest of
  // the push is compared literally, including the empty file code of a new patient.
  EXPECT_EQ(pushes[0].body,
            R"({"appointmentId":"b1","state":"Checking","patient":{"id":"p-new","fileCode":"","fullName":"Huda",)"
            R"("phoneNumber":"0790","birthDate":")" +
                station.text("SELECT birth_date FROM patients WHERE id = 'p-new'") + R"(","gender":"Female"}})");

  // The visit takes over the booking's identifier "b1" instead of getting a new one.
  EXPECT_EQ(station.text("SELECT patient_id || ' ' || status || ' ' || price FROM visits WHERE id = 'b1'"),
            "p-new Checking 15000");
  // SQLite writes real numbers with a fraction when it joins them to text, hence "98.0" and not
  // "98".
  EXPECT_EQ(station.text("SELECT spo2 || ' ' || heart_rate || ' ' || blood_pressure_diastolic FROM visits"),
            "98.0 70.0 80.0");
  // Goes through the link table, so it holds only if the allergy was stored by name and also tied
  // to the new patient.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM patients__allergies pa JOIN allergies a ON a.id = pa.allergy_id "
                          "WHERE pa.patient_id = 'p-new' AND a.name = 'Dust'"),
            1);
  EXPECT_EQ(station.payloads(station.events(), "patient-entered-event"), std::vector<std::string>{"[]"});

  // Asking for the session must give the same bytes as the push, so a station that missed the push
  // can catch up without a different format.
  const auto session = get("/active-session", "127.0.0.60");
  EXPECT_EQ(session.status, 200);
  EXPECT_EQ(session.body, pushes[0].body);
}

TEST_F(OpenVisitRoutes, MeasurementsReachThePatientOnlyWhenAboveZero) {
  pair();
  station.patient("p1");
  // The patient starts at 60 and 170, and the visit brings 72.5 and 0. The visit keeps both as
  // sent, but the patient's row takes just the weight: 72.5 replaces 60, while the 0 leaves the
  // height at 170.
  station.exec("UPDATE patients SET weight = 60, height = 170 WHERE id = 'p1'");
  EXPECT_EQ(post_json("/open-visit/registered", testing::open_visit_json("b2", "p1", 72.5, 0)).body, "null");
  EXPECT_EQ(station.text("SELECT weight || ' ' || height FROM visits WHERE id = 'b2'"), "72.5 0.0");
  EXPECT_EQ(station.text("SELECT weight || ' ' || height FROM patients WHERE id = 'p1'"), "72.5 170.0");
  EXPECT_EQ(station.text("SELECT price FROM visits WHERE id = 'b2'"), "5000");
}

TEST_F(OpenVisitRoutes, AnUnknownPatientIsRefusedWithTheArabicText) {
  pair();
  const auto reply = post_json("/open-visit/registered", testing::open_visit_json("b3", "nobody"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, std::string(R"({"detail":")") + std::string(lan::kUnknownPatient) + R"("})");
  // Counts UTF-8 bytes, not letters, and so pins the text itself; without it, a change to the
  // constant would alter both sides of the comparison above unnoticed.
  EXPECT_EQ(lan::kUnknownPatient.size(), 143U);
  EXPECT_EQ(rows("visits"), 0);
  EXPECT_TRUE(station.events(50ms).empty());
}

TEST_F(OpenVisitRoutes, APausedVisitIsTakenUpWhateverItsStatusAndAnUnknownOneChangesNothing) {
  pair();
  station.patient("p1");
  station.visit("v-finished", "p1", "Finished");
  // The unknown visit must be tried first. Once "v-finished" is being checked, any opening would
  // be refused for the active session. An unknown identifier still gets "null" and still sends the
  // event, but no visit changes.
  EXPECT_EQ(post_json("/open-visit/paused", R"({"appointmentId":"nobody"})").body, "null");
  EXPECT_EQ(station.payloads(station.events(), "patient-entered-event").size(), 1U);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM visits WHERE status = 'Checking'"), 0);

  // The route does not ask for the status Paused: a finished visit goes back to Checking as well.
  EXPECT_EQ(post_json("/open-visit/paused", R"({"appointmentId":"v-finished"})").body, "null");
  EXPECT_EQ(station.text("SELECT status FROM visits WHERE id = 'v-finished'"), "Checking");
}

TEST_F(OpenVisitRoutes, ABookingThatCannotBeStoredLeavesNothingAndTheServerServes) {
  pair();
  station.patient("p-taken", "Old name");
  // The patient's identifier already exists, so storing the booking fails midway and the reply is
  // 500. The visit and the allergy names must go with it, and the existing patient keeps the old
  // name.
  const auto reply = post_json("/open-visit/new", testing::appointment_json("b4", "p-taken"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(rows("visits"), 0);
  EXPECT_EQ(station.text("SELECT full_name FROM patients WHERE id = 'p-taken'"), "Old name");
  EXPECT_EQ(rows("allergies"), 0);  // the booking's names were not left behind either
  EXPECT_TRUE(station.payloads(station.events(50ms), "patient-entered-event").empty());
  expect_still_serving();

  // One numeric member gets a negative, a fraction, values one past the unsigned and the signed
  // 32-bit range, and a quoted number. These fail while the body is read, so they get 400 and a
  // reason, unlike the 500 for a booking that is readable but cannot be stored.
  const std::vector<std::string> malformed = {
      testing::appointment_json("b5", "p5", "-1"),         testing::appointment_json("b5", "p5", "150.0"),
      testing::appointment_json("b5", "p5", "4294967296"), testing::appointment_json("b5", "p5", "\"15\""),
      testing::appointment_json("b5", "p5", "2147483648"),
  };
  for (const auto& body : malformed) {
    const auto refused = post_json("/open-visit/new", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.body.rfind("Json deserialize error: ", 0), 0U) << refused.body;
  }
  EXPECT_EQ(rows("patients"), 1);
}

// Races two kinds of opening against each other: even senders bring bookings of their own, odd
// ones all resume the same paused visit. The look for an active session and the opening have to
// act as one step, or two senders could both find none.
TEST_F(OpenVisitRoutes, ConcurrentOpeningsLeaveOneCheckingVisit) {
  pair();
  constexpr int kRequests = 16;
  station.patient("p-paused");
  station.visit("v-paused", "p-paused", "Paused");
  std::vector<std::thread> senders;
  // Sized before the threads start, so each thread writes its own element without a lock and no
  // vector is moved under another thread.
  std::vector<long> statuses(kRequests);
  std::vector<std::string> bodies(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    // `i` is copied because the loop changes it while the thread runs; the shared vectors are
    // taken by reference and outlive the threads, which are joined below.
    senders.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      const auto reply = i % 2 == 0 ? post_json("/open-visit/new", testing::appointment_json("b" + n, "p" + n))
                                    : post_json("/open-visit/paused", R"({"appointmentId":"v-paused"})");
      statuses[i] = reply.status;
      bodies[i] = reply.body;
    });
  }
  for (auto& sender : senders) sender.join();
  int opened = 0;
  for (int i = 0; i < kRequests; ++i) {
    if (statuses[i] == 200) {
      ++opened;
    } else {
      EXPECT_EQ(statuses[i], 400);
      EXPECT_EQ(bodies[i], kActiveSession);
    }
  }
  // Exactly one: more would mean the check was raced, and none would mean that the senders blocked
  // each other although nothing was being checked at the start.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM visits WHERE status = 'Checking'"), 1);
  // A refused booking stored no patient: the paused visit's patient, and one more when a booking won.
  EXPECT_EQ(rows("patients"), station.count("SELECT COUNT(*) FROM visits WHERE id LIKE 'b%'") + 1);
}

class LookupRoutes : public LanFixture {};

TEST_F(LookupRoutes, PatientPagesAndTheirQueryRefusals) {
  pair();
  for (int i = 0; i < 45; ++i) {
    // Two digits keep the alphabetical order of the names equal to the order of their numbers, so
    // "Name 00" is sure to come first.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    station.patient("p" + n, "Name " + n, "07" + n, "FC-" + n);
  }
  // Brings the total to 46. At 20 to a page that makes 3 pages, the last with 46 - 40 = 6
  // patients, the numbers checked below.
  station.patient("p-apostrophe", "O'Brien", "0999");
  const auto page = [&](const std::string& query) { return nlohmann::json::parse(get("/patient?" + query).body); };

  const auto first = page("q=&page=1");
  EXPECT_EQ(first["data"].size(), 20U);
  EXPECT_EQ(first["data"][0]["fullName"], "Name 00");
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["pageSize"], 20);
  EXPECT_EQ(first["totalPages"], 3);
  EXPECT_EQ(first["totalItems"], 46);
  // Counts the members of one patient, so a column that is added to or dropped from the reply is
  // noticed.
  EXPECT_EQ(first["data"][0].size(), 8U);

  // A page below 1 is echoed as it was asked for, but the rows are those of the first page.
  const auto below = page("q=&page=-3");
  EXPECT_EQ(below["page"], -3);
  EXPECT_EQ(below["data"][0]["fullName"], "Name 00");
  // `%2B` is an encoded plus, so this asks for page "+3". A bare plus in a query stands for a
  // space. A page past the last gives an empty list and no refusal.
  EXPECT_EQ(page("q=&page=%2B3")["data"].size(), 6U);
  EXPECT_TRUE(page("q=&page=9")["data"].empty());

  // The plus becomes a space, and "name 07" finds "Name 07", so letter case does not matter.
  EXPECT_EQ(page("q=name+07&page=1")["data"][0]["id"], "p07");
  // Matches "FC-10" to "FC-19", ten codes. "FC-01" does not contain "FC-1", which shows that the
  // search does not skip the zero.
  EXPECT_EQ(page("q=FC-1&page=1")["data"].size(), 10U);
  // The phone numbers end at 0744, so 0799 finds nobody, while 0733 belongs to number 33 alone.
  EXPECT_EQ(page("q=0799&page=1")["data"].size(), 0U);
  EXPECT_EQ(page("q=0733&page=1")["data"][0]["id"], "p33");
  // The decoded text is `o'b`: an apostrophe must be searched for as a letter and must not end a
  // string in the SQL.
  EXPECT_EQ(page("q=o%27b&page=1")["data"][0]["id"], "p-apostrophe");

  // Both members are required, each at most once, and the page must be a whole number in 32 bits
  // with one sign at most. The last two fail in decoding: `%zz` is no escape, and `%ff` gives a
  // byte that is not UTF-8.
  for (const char* query : {"q=abc", "page=1", "", "q=&page=1.5", "q=&page=abc", "q=&page=2147483648",
                            "q=&page=", "q=&page=+-1", "q=&page=1&page=2", "q=%zz&page=1", "q=%ff&page=1"}) {
    const auto reply = get(std::string("/patient?") + query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.body.rfind("Query deserialize error: ", 0), 0U) << query << ": " << reply.body;
  }
  expect_still_serving();
}

TEST_F(LookupRoutes, TestNamesInByteOrderWithoutDeletedOnes) {
  pair();
  // Without any tests the reply is an empty array, not "null".
  EXPECT_EQ(get("/tests").body, "[]");
  station.exec("INSERT INTO tests (id, name, is_deleted) VALUES ('1', 'a', 0), ('2', 'B', 0), ('3', 'C', 1)");
  const auto reply = get("/tests");
  EXPECT_EQ(reply.status, 200);
  // Capital letters come before small ones in byte order, so "B" precedes "a"; an alphabetical
  // order that ignores case would turn them round. "C" is marked as deleted and stays out.
  EXPECT_EQ(reply.body, R"(["B","a"])");
  EXPECT_EQ(reply.header("content-type"), "application/json");
}

TEST_F(LookupRoutes, OnlyAPausedVisitIsDeletedAndTheEventGoesOutEveryTime) {
  pair();
  station.patient("p1");
  // The space and the slash in the identifier make the route decode its last segment after
  // splitting the path: `%2F` must not be taken for a separator.
  station.visit("v paused/1", "p1", "Paused");
  station.visit("v-checking", "p1", "Checking");
  station.exec("INSERT INTO tests (id, name) VALUES ('t1', 'CBC')");
  station.exec("INSERT INTO visits__tests (id, visit_id, test_id) VALUES ('l1', 'v paused/1', 't1')");
  for (const char* target : {"/visits/paused/v-checking", "/visits/paused/unknown", "/visits/paused/v%20paused%2F1"}) {
    const auto reply = send({"DELETE", target, {}, std::nullopt});
    // The reply is the same whether the visit was deleted, is being checked or never existed, so
    // the rows and events below tell the cases apart.
    EXPECT_EQ(reply.status, 204) << target;
    EXPECT_EQ(reply.body, "");
  }
  // The visit that is left is the one being checked. The paused one took its link to the test
  // along, which would otherwise point at nothing.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM visits"), 1);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM visits__tests"), 0);
  // One event for each of the three requests, including the two that deleted nothing.
  EXPECT_EQ(station.payloads(station.events(), "visit-deleted-event").size(), 3U);
  EXPECT_EQ(send({"DELETE", "/visits/paused/%zz", {}, std::nullopt}).status, 400);
}

TEST_F(LookupRoutes, AMessageIsPassedToTheInterface) {
  pair();
  // Covers an empty message, one whose quotes and newline must be escaped, and one outside ASCII.
  for (const std::string text : {"", "on my way \"now\"\n", "قادم"}) {
    const auto reply = post_json("/message", records::to_json_text(Message{text}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    // The event carries the bare text as a JSON string, not the object that was posted.
    EXPECT_EQ(station.payloads(station.events(), "message-received-event"),
              std::vector<std::string>{records::to_json_text(text)});
  }
}

class PairingRoute : public LanFixture {
 protected:
  // `ip_member` is raw JSON that starts with a comma, or nothing at all. That lets a test leave
  // the member out, make it null or give it an odd value: `,"ip":null` gives a null address, ""
  // none.
  std::string state(const std::string& version, const std::string& account, const std::string& ip_member) {
    return R"({"version":")" + version + R"(","accountId":")" + account + "\"" + ip_member +
           R"(,"pendingAppointments":[]})";
  }
};

TEST_F(PairingRoute, TheStationPairsFromTheAddressItStates) {
  station.patient("p1");
  station.patient("p2");
  const std::string account = testing::default_account_id();
  struct Case {
    std::string version;
    std::string status;
  };
  // The version decides what the event says, not whether the station pairs: each case gets 200, a
  // snapshot and a stored address. From v2.0.0 to v3.1.0 the listed versions connect; newer and
  // older ones do not, nor do texts without the "v", without a third number or with a suffix.
  for (const auto& [version, status] : std::vector<Case>{{"v3.1.0", "Connected"},   {"v2.0.0", "Connected"},
                                                         {"v3.2.0", "Incompatible"}, {"v1.9.9", "Incompatible"},
                                                         {"3.1.0", "Incompatible"},  {"", "Incompatible"},
                                                         {"v3.1", "Incompatible"},   {"v3.0.0-beta", "Incompatible"}}) {
    // The stated address equals the one the request comes from, which pairing requires. Repeating
    // it for each version works because the paired address may pair again.
    const auto reply = post_json("/connect", state(version, account, R"(,"ip":"127.0.0.61")"), "127.0.0.61");
    EXPECT_EQ(reply.status, 200) << version;
    const auto snapshot = nlohmann::json::parse(reply.body);
    EXPECT_EQ(snapshot["patients"].size(), 2U);
    EXPECT_EQ(snapshot["ip"], "127.0.0.1");
    EXPECT_EQ(station.text("SELECT value FROM config WHERE key = 'secretary_ip'"), "127.0.0.61");
    const auto events = station.events();
    EXPECT_EQ(station.payloads(events, "set-pending-appointments-event"), std::vector<std::string>{"[]"});
    // The payload is JSON, so the expected status is put in quotes.
    EXPECT_EQ(station.payloads(events, "connection-event"), std::vector<std::string>{'"' + status + '"'}) << version;
  }
  // Once paired, the other routes answer that address.
  EXPECT_EQ(get("/tests", "127.0.0.61").status, 200);
}

TEST_F(PairingRoute, TheSnapshotCarriesThePausedVisitsOldestFirstAndTheCheckingOne) {
  const std::string account = testing::default_account_id();
  const std::string body = state("v3.1.0", account, R"(,"ip":"127.0.0.61")");
  station.patient("p1", "Ali", "0770");
  // The later visit is stored first, so the order of storing cannot pass for the order by date.
  // The finished one lies between the two dates and must not show up.
  station.visit("v-late", "p1", "Paused", "2024-01-03T10:00:00+00:00");
  station.visit("v-early", "p1", "Paused", "2024-01-01T10:00:00+00:00");
  station.visit("v-done", "p1", "Finished", "2024-01-02T10:00:00+00:00");
  auto snapshot = nlohmann::json::parse(post_json("/connect", body, "127.0.0.61").body);
  // `dump` writes an object's members in alphabetical order, so the expected text follows that
  // order and says nothing about the order in which the server sent them.
  EXPECT_EQ(snapshot["pausedVisits"].dump(),
            R"([{"datetime":"2024-01-01T10:00:00+00:00","id":"v-early","patientBirthDate":"1990-01-01T00:00:00+00:00",)"
            R"("patientFullName":"Ali","patientGender":"Female","patientId":"p1","patientPhoneNumber":"0770",)"
            R"("price":0,"status":"Paused"},{"datetime":"2024-01-03T10:00:00+00:00","id":"v-late",)"
            R"("patientBirthDate":"1990-01-01T00:00:00+00:00","patientFullName":"Ali","patientGender":"Female",)"
            R"("patientId":"p1","patientPhoneNumber":"0770","price":0,"status":"Paused"}])");
  EXPECT_TRUE(snapshot["activeSession"].is_null());

  // Added after the first snapshot, which had to show a null session. In the second one the visit
  // appears as the active session and not among the paused, whose number stays at 2.
  station.visit("v-now", "p1", "Checking", "2024-01-04T10:00:00+00:00");
  snapshot = nlohmann::json::parse(post_json("/connect", body, "127.0.0.61").body);
  EXPECT_EQ(snapshot["pausedVisits"].size(), 2U);
  EXPECT_EQ(snapshot["activeSession"].dump(),
            R"({"datetime":"2024-01-04T10:00:00+00:00","id":"v-now","patientBirthDate":"1990-01-01T00:00:00+00:00",)"
            R"("patientFullName":"Ali","patientGender":"Female","patientId":"p1","patientPhoneNumber":"0770",)"
            R"("price":0,"status":"Checking"})");
}

TEST_F(PairingRoute, ForeignOrUncheckableStationsAreRefusedWithNothingChanged) {
  const std::string account = testing::default_account_id();
  std::string upper = account;
  // Differs from the right account in the case of one letter, so the comparison must be exact.
  upper[0] = 'C';
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"other account", state("v3.1.0", "other", R"(,"ip":"127.0.0.2")")},
      {"account in another case", state("v3.1.0", upper, R"(,"ip":"127.0.0.2")")},
      {"no ip", state("v3.1.0", account, "")},
      {"null ip", state("v3.1.0", account, R"(,"ip":null)")},
      {"another host", state("v3.1.0", account, R"(,"ip":"127.0.0.9")")},
      {"with a port", state("v3.1.0", account, R"(,"ip":"127.0.0.2:8899")")},
      {"a name", state("v3.1.0", account, R"(,"ip":"localhost")")},
      {"leading zero", state("v3.1.0", account, R"(,"ip":"127.0.0.02")")},
  };
  for (const auto& [name, body] : refused) {
    const auto reply = post_json("/connect", body);
    EXPECT_EQ(reply.status, 400) << name;
    // The body gives no reason, so a wrong account and a wrong address look the same to the
    // sender.
    EXPECT_EQ(reply.body, "null") << name;
  }
  // A number in place of the address already fails while the body is read, so the refusal has a
  // reason instead of "null".
  const auto unreadable = post_json("/connect", R"({"version":"v3.1.0","accountId":"x","ip":5,"pendingAppointments":[]})");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.body.rfind("Json deserialize error: ", 0), 0U);
  // No address may be written, not even for a moment before the refusal: there is no row at all,
  // and the status still reads as it did before.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM config WHERE key = 'secretary_ip'"), 0);
  EXPECT_EQ(station.text("SELECT value FROM config WHERE key = 'conn_status'"), "Disconnected");
  EXPECT_TRUE(station.events(50ms).empty());
}

// A pairing may move to another address only once the paired one has gone silent: the clinic's
// identifier is announced by its station to anyone who asks, so it proves nothing by itself.
TEST_F(PairingRoute, AnotherAddressIsRefusedWhileThePairedStationAnswers) {
  const std::string account = testing::default_account_id();
  // The paired station has to be running, since the link loop finds out by asking it whether the
  // pairing is still alive.
  FakeSecretaryStation paired("127.0.0.71");
  paired.start();
  pair("127.0.0.71");
  // Sets the state by hand as a successful pairing leaves it, so that the first round tests the
  // time before any link cycle has confirmed it.
  config_set(station.pool(), "conn_status", "Connected");
  // Before the link loop has checked the paired station, and once it has found it answering.
  for (const bool checked : {false, true}) {
    if (checked) {
      run_link_cycle(station.app());
      ASSERT_EQ(get_conn_status(station.pool()), ConnStatusEnum::Connected);
      // Takes away what the cycle itself sent, so that the check for no events below sees just the
      // effect of the refused request.
      station.events();
    }
    const auto reply = post_json("/connect", state("v3.1.0", account, R"(,"ip":"127.0.0.72")"), "127.0.0.72");
    EXPECT_EQ(reply.status, 400) << checked;
    EXPECT_EQ(reply.body, "null") << checked;
    EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.71") << checked;
    EXPECT_EQ(get_conn_status(station.pool()), ConnStatusEnum::Connected) << checked;
    EXPECT_TRUE(station.events(50ms).empty()) << checked;
    // The refused address has gained nothing: it still gets 403 where the paired station would get
    // its answer.
    EXPECT_EQ(get("/tests", "127.0.0.72").status, 403) << checked;
  }
  // The paired station itself pairs again as often as it likes.
  EXPECT_EQ(post_json("/connect", state("v3.1.0", account, R"(,"ip":"127.0.0.71")"), "127.0.0.71").status, 200);
}

TEST_F(PairingRoute, AStationPairsFromANewAddressOnceTheOldOneIsSilent) {
  const std::string account = testing::default_account_id();
  // Optional, so that the test can destroy the station halfway and with it whatever answers at the
  // old address.
  std::optional<FakeSecretaryStation> old_address;
  old_address.emplace("127.0.0.73");
  old_address->start();
  pair("127.0.0.73");
  // One cycle while the station answers, then one after it is gone. The second is what records the
  // silence; until then the pairing would still count as connected and the move would be refused.
  run_link_cycle(station.app());
  // The station moves: nothing answers at its old address any more.
  old_address.reset();
  run_link_cycle(station.app());
  ASSERT_EQ(get_conn_status(station.pool()), ConnStatusEnum::Disconnected);
  // Empties the events of both cycles, so that the single "Connected" expected below can come from
  // the new pairing alone.
  station.events();

  const auto reply = post_json("/connect", state("v3.1.0", account, R"(,"ip":"127.0.0.74")"), "127.0.0.74");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.74");
  EXPECT_EQ(station.payloads(station.events(), "connection-event"), std::vector<std::string>{R"("Connected")"});
  EXPECT_EQ(get("/tests", "127.0.0.74").status, 200);
  // A pairing has one address, so the old one loses its access as soon as the new one is stored.
  EXPECT_EQ(get("/tests", "127.0.0.73").status, 403);

  // Once the new address answers, the old one cannot take the pairing back.
  FakeSecretaryStation moved("127.0.0.74");
  // The new address must answer before the cycle runs. Otherwise it would be found silent too, and
  // the old one could rightly take the pairing over.
  moved.start();
  run_link_cycle(station.app());
  station.events();
  EXPECT_EQ(post_json("/connect", state("v3.1.0", account, R"(,"ip":"127.0.0.73")"), "127.0.0.73").status, 400);
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.74");
}

// A station whose own identifier is empty pairs with nobody, whatever is sent, paired before or not.
TEST(PairingWithoutAnAccount, EveryConnectIsRefusedWithNothingChanged) {
  testing::LinkStation station("");
  LanServer server(station.app());
  // Port 0 lets the system choose a free port; `server.port()` gives the one it chose.
  server.start(0);
  // Each request states the address it is sent from, so a refusal cannot come from a mismatch
  // between the two.
  const auto connect = [&](const std::string& account, const std::string& from) {
    return testing::lan_request(server.port(), {"POST",
                                                "/connect",
                                                {"Content-Type: application/json"},
                                                R"({"version":"v3.1.0","accountId":")" + account + R"(","ip":")" + from +
                                                    R"(","pendingAppointments":[]})",
                                                from});
  };
  struct Case {
    std::string name;
    std::optional<std::string> paired;  // a silent station paired before, or none
  };
  // The order matters: the second case stores an address that stays in the configuration, so the
  // case without one has to run first.
  for (const auto& c : std::vector<Case>{{"never paired", std::nullopt}, {"paired with a silent station", "127.0.0.76"}}) {
    if (c.paired) {
      config_set(station.pool(), "secretary_ip", *c.paired);
      // Records that the stored station is silent. This is the state in which another station
      // could take over a pairing, so the refusal must have a different cause.
      run_link_cycle(station.app());
      station.events();
    }
    for (const std::string account : {"", "some-clinic"}) {
      const auto reply = connect(account, "127.0.0.75");
      EXPECT_EQ(reply.status, 400) << c.name << " / " << account;
      EXPECT_EQ(reply.body, "null") << c.name << " / " << account;
    }
    // Compares with the address stored before, or with an empty text when there was none.
    EXPECT_EQ(get_secretary_ip(station.pool()), c.paired.value_or("")) << c.name;
    EXPECT_TRUE(station.events(50ms).empty()) << c.name;
  }
}

class AddPaperRoute : public LanFixture {
 protected:
  // The base fixture has to be set up first, since pairing and storing the patient need its
  // station.
  void SetUp() override {
    LanFixture::SetUp();
    pair();
    station.patient("p1");
  }

  testing::LanReply send_form(const std::vector<FormPart>& parts, const std::string& content_type = "") {
    return send({"POST", "/add-paper",
                 {"Content-Type: " + (content_type.empty()
                                          ? std::string("multipart/form-data; boundary=") + testing::kFormBoundary
                                          : content_type)},
                 testing::form_body(parts)});
  }

  // The directory gives its entries in no fixed order, so tests compare how many there are and not
  // their sequence.
  std::vector<std::string> stored_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(station.paths().assets_papers_path)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Uploads pass through this folder, so anything left in it after a reply is a document that
  // nobody will remove.
  bool temp_is_empty() { return fs::is_empty(station.paths().temp_dir_path); }

  // The database holds paths relative to the application folder. Binary mode keeps the bytes as
  // they are, and a missing file reads as an empty text, which fails a comparison with real
  // content.
  std::string file_bytes(const std::string& relative) {
    std::ifstream file(station.paths().app_dir / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
};

TEST_F(AddPaperRoute, EachDocumentBecomesAPaperWithTheNamedTests) {
  // The test names split at commas into "CBC", "CBC", "" and "ESR", three different names. The
  // files bring an upper-case extension, a folder in the name and parts without a content type.
  const auto reply = send_form({{"patientId", "p1"},
                                {"tests", "CBC,CBC,,ESR"},
                                {"files", "%PDF-1.4 scan", "scan.pdf", "application/pdf"},
                                {"files", "\xff\xd8\xff\xe0 photo", "PHOTO.JPG", "image/jpeg"},
                                {"files", "webp bytes", "dir/image.webp"},
                                {"files", "jfif bytes", "letter.jfif"}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  const auto paths = db::fetch_all(station.pool(), "SELECT file_path FROM papers WHERE patient_id = 'p1'", {},
                                   [](db::Statement& row) { return row.column_text(0); });
  ASSERT_EQ(paths.size(), 4U);
  std::multiset<std::string> extensions;
  for (const auto& path : paths) {
    EXPECT_EQ(path.rfind("main/assets/papers/paper-", 0), 0U) << path;
    // Behind the fixed prefix stand 36 characters and the extension, nothing else, so neither the
    // given name nor its folder ends up in the path.
    EXPECT_EQ(path.size(), std::string("main/assets/papers/paper-").size() + 36 + fs::path(path).extension().string().size());
    extensions.insert(fs::path(path).extension().string());
  }
  // Both "PHOTO.JPG" and "letter.jfif" are stored as ".jpeg". A multiset keeps the two equal
  // entries and does away with the order of the rows.
  EXPECT_EQ(extensions, (std::multiset<std::string>{".jpeg", ".jpeg", ".pdf", ".webp"}));
  EXPECT_EQ(file_bytes(station.text("SELECT file_path FROM papers WHERE file_path LIKE '%.pdf'")), "%PDF-1.4 scan");
  // The names as given, an empty one included, each once per paper.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests"), 3);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests WHERE name = ''"), 1);
  // Four papers times three different names make 12 links; the repeated "CBC" adds none.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers__tests"), 12);
  EXPECT_EQ(station.payloads(station.events(), "paper-added-event"), std::vector<std::string>{"[]"});
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(AddPaperRoute, ARefusedDocumentStopsTheFormThere) {
  // The second file claims to be an image but is named "notes.txt": the name decides, not the
  // content type. Documents are handled in order, so the first is already stored and the third is
  // never reached.
  const auto reply = send_form({{"patientId", "p1"},
                                {"tests", "CBC"},
                                {"files", "first", "first.png"},
                                {"files", "second", "notes.txt", "image/png"},
                                {"files", "third", "third.pdf"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 1);
  // Skips the folder and 42 more characters, "paper-" with 6 and the identifier with 36, which
  // leaves the extension.
  EXPECT_EQ(station.text("SELECT file_path FROM papers").substr(fs::path("main/assets/papers/").string().size() + 42),
            ".png");
  EXPECT_EQ(stored_files().size(), 1U);
  // The interface hears nothing of a form that was refused, although its first paper stays.
  EXPECT_TRUE(station.payloads(station.events(50ms), "paper-added-event").empty());
  EXPECT_TRUE(temp_is_empty());

  // None of these has a usable extension: there is no dot, the dot comes first so that the whole
  // is a bare name, nothing follows the dot, or the part has no file name at all.
  for (const auto& name : std::vector<std::optional<std::string>>{"noextension", ".pdf", "scan.", std::nullopt}) {
    EXPECT_EQ(send_form({{"patientId", "p1"}, {"tests", ""}, {"files", "x", name}}).status, 400)
        << name.value_or("(no file name)");
  }
  EXPECT_EQ(stored_files().size(), 1U);
}

TEST_F(AddPaperRoute, AFormWithoutDocumentsStillEnsuresTheTests) {
  // Without documents the second patient and the unknown field do no harm; the test name is stored
  // and the event still goes out.
  EXPECT_EQ(send_form({{"patientId", "p1"}, {"patientId", "p-other"}, {"tests", "CBC"}, {"other", "x"}}).body, "null");
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests WHERE name = 'CBC'"), 1);
  EXPECT_EQ(station.payloads(station.events(), "paper-added-event").size(), 1U);
  // The first patientId counts.
  EXPECT_EQ(send_form({{"patientId", "p1"}, {"patientId", "p-other"}, {"tests", ""}, {"files", "x", "a.pdf"}}).status,
            200);
  // "p-other" does not exist, so had the second value counted, the paper could not have been
  // stored.
  EXPECT_EQ(station.text("SELECT patient_id FROM papers"), "p1");
}

TEST_F(AddPaperRoute, UnreadableFormsAreRefusedWithNothingStored) {
  const std::string boundary = std::string("; boundary=") + testing::kFormBoundary;
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    std::string body;
    long status;
  };
  const std::string good = testing::form_body({{"patientId", "p1"}, {"tests", "NEW"}, {"files", "x", "a.pdf"}});
  // A type that can be read but is not a form gives 415. A missing or broken type, and faults in
  // the form itself, give 400. For the text limit, the note alone has exactly 2 MiB; with "p1" and
  // "NEW" the fields come to 5 bytes more.
  const std::vector<Case> cases = {
      {"no content type", {}, good, 400},
      {"unparseable content type", {"Content-Type: multipart"}, good, 400},
      {"no boundary", {"Content-Type: multipart/form-data"}, good, 400},
      {"JSON", {"Content-Type: application/json"}, R"({"patientId":"p1"})", 415},
      {"mixed", {"Content-Type: multipart/mixed" + boundary}, good, 415},
      {"no tests", {"Content-Type: multipart/form-data" + boundary},
       testing::form_body({{"patientId", "p1"}, {"files", "x", "a.pdf"}}), 400},
      {"no patient", {"Content-Type: multipart/form-data" + boundary}, testing::form_body({{"tests", "NEW"}}), 400},
      {"patient as a file", {"Content-Type: multipart/form-data" + boundary},
       testing::form_body({{"patientId", "p1", "id.txt"}, {"tests", "NEW"}}), 400},
      {"cut short", {"Content-Type: multipart/form-data" + boundary}, good.substr(0, good.size() - 20), 400},
      {"no closing boundary", {"Content-Type: multipart/form-data" + boundary},
       good.substr(0, good.rfind("--" + std::string(testing::kFormBoundary))), 400},
      {"text not UTF-8", {"Content-Type: multipart/form-data" + boundary},
       testing::form_body({{"patientId", "p1"}, {"tests", "\xff"}}), 400},
      {"text fields over 2 MiB", {"Content-Type: multipart/form-data" + boundary},
       testing::form_body({{"patientId", "p1"}, {"tests", "NEW"}, {"note", std::string(2'097'152, 'x')}}), 400},
      {"bad gzip", {"Content-Type: multipart/form-data" + boundary, "Content-Encoding: gzip"}, good, 400},
  };
  for (const auto& c : cases) {
    const auto reply = send({"POST", "/add-paper", c.headers, c.body});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // These refusals are plain text with a reason, unlike the "null" that a readable form gets
    // when its contents are turned down.
    EXPECT_EQ(reply.header("content-type").rfind("text/plain", 0), 0U) << c.name;
    expect_still_serving();
  }
  // The forms name the test "NEW", so a form that was taken up before its fault was found would
  // show here. Counting after the loop covers every case at once.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests"), 0);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 0);
  EXPECT_TRUE(stored_files().empty());
  EXPECT_TRUE(temp_is_empty());
  // A gzip-coded form is read like the plain one.
  EXPECT_EQ(send({"POST", "/add-paper", {"Content-Type: multipart/form-data" + boundary, "Content-Encoding: gzip"},
                  testing::gzip_bytes(good)})
                .status,
            200);
}

// A form refused as it is read leaves nothing in the temporary folder by the time the refusal
// arrives, though a document of it was begun.
TEST_F(AddPaperRoute, ARefusedFormsDocumentIsGoneWhenItsRefusalArrives) {
  const std::string good = testing::form_body({{"patientId", "p1"}, {"tests", "NEW"}, {"files", "x", "a.pdf"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut short", good.substr(0, good.size() - 20)},
      {"no closing boundary", good.substr(0, good.rfind("--" + std::string(testing::kFormBoundary)))},
  };
  for (const auto& [name, form] : cases) {
    // Repeated because the order of reply and removal is a matter of timing: a file deleted just
    // after the reply would be caught in some rounds and missed in others.
    for (int round = 0; round < 100; ++round) {
      const auto reply =
          send({"POST", "/add-paper", {std::string("Content-Type: multipart/form-data; boundary=") + testing::kFormBoundary}, form});
      ASSERT_EQ(reply.status, 400) << name << ", round " << round;
      // Looks at the folder straight after the reply, with no wait, and stops at the first round
      // that fails.
      ASSERT_TRUE(temp_is_empty()) << name << ", round " << round;
    }
  }
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 0);
}

// Eight forms at once, each of 24 text fields of 2 MiB: each is refused as its text passes 2 MiB,
// long before the rest of it is sent, so the server never holds more than a few fields of each.
TEST_F(AddPaperRoute, FormsOfManyTextFieldsAreRefusedAtTheFirstBytePastTheirLimit) {
  const std::string boundary = testing::kFormBoundary;
  // The text of one field is exactly 2 MiB and so still within the limit. The first byte of the
  // second field's text is the one that goes past it.
  const std::string field = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" +
                            std::string(2'097'152, 'x') + "\r\n";
  constexpr std::size_t kFields = 24;
  const std::string closing = "--" + boundary + "--\r\n";
  // Declares the true length of the whole form, about 48 MiB. That is below the 50 MiB allowed for
  // a form, so it cannot be refused for its size and has to be refused for its text.
  const std::string head = "POST /add-paper HTTP/1.1\r\nHost: station\r\nContent-Type: multipart/form-data; boundary=" +
                           boundary + "\r\nContent-Length: " + std::to_string(kFields * field.size() + closing.size()) +
                           "\r\n\r\n";
  struct Outcome {
    std::optional<int> status;
    std::size_t fields_sent = 0;
  };
  std::vector<Outcome> outcomes(8);
  const auto growth = testing::memory_growth_during([&] {
    std::vector<std::thread> senders;
    for (auto& outcome : outcomes) {
      // Each thread gets a reference to its own element, so the threads share no result; the
      // form's pieces are shared but only read.
      senders.emplace_back([&, &outcome = outcome] {
        testing::RawClient raw(server.port(), "127.0.0.2");
        raw.send(head);
        while (outcome.fields_sent < kFields && raw.send(field)) ++outcome.fields_sent;
        // The closing line is sent only if the server took all the fields, so that a server which
        // never refuses still gets a complete form and an answer.
        if (outcome.fields_sent == kFields) raw.send(closing);
        outcome.status = raw.status(60s);
      });
    }
    for (auto& sender : senders) sender.join();
  });
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 400);
    // The refusal came after the second field began, and the sender could not go on for long.
    EXPECT_LT(outcome.fields_sent, kFields / 2);
  }
  // Eight whole forms would take about 384 MiB, so staying below 64 MiB shows that the fields are
  // not gathered first and judged afterwards.
  EXPECT_LT(growth, 64ull << 20);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 0);
  EXPECT_TRUE(temp_is_empty());
  expect_still_serving();
}

// The form's stores are one change: when one fails, neither its tests nor any paper or copy stays.
TEST_F(AddPaperRoute, APaperOfAnUnknownPatientLeavesNoRecordAndNoFile) {
  // Unlike a document with an unsuitable name, which leaves the earlier papers in place, a failing
  // store undoes the whole form. Two names and two files are sent so that a part left behind would
  // show.
  const auto reply =
      send_form({{"patientId", "nobody"}, {"tests", "NEW,ESR"}, {"files", "x", "a.pdf"}, {"files", "y", "b.png"}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests"), 0);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 0);
  EXPECT_TRUE(stored_files().empty());
  EXPECT_TRUE(temp_is_empty());
  expect_still_serving();
}

// A real laboratory request names a few dozen tests: a form past the bound is refused before any
// name is looked up, and one at the bound is taken whole.
TEST_F(AddPaperRoute, TestNamesPastTheBoundAreRefusedWithNothingStored) {
  // Builds "T0,T1,T2" and so on. The names all differ, so the number stored can be compared with
  // the number sent.
  const auto names = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",T" : "T") + std::to_string(i);
    return text;
  };
  struct Case {
    std::string name;
    std::size_t count;
    long status;
  };
  // A count of 0 marks the form made of commas alone: as many commas as the bound allows names
  // give one empty name more than that. The accepted case comes last, because the refused ones are
  // checked against empty tables.
  const std::vector<Case> cases = {
      {"one past the bound", lan::kMaxPaperTestNames + 1, 400},
      {"a hundred times the bound", lan::kMaxPaperTestNames * 100, 400},
      {"empty names past the bound", 0, 400},
      {"at the bound", lan::kMaxPaperTestNames, 200},
  };
  for (const auto& c : cases) {
    const std::string tests = c.count ? names(c.count) : std::string(lan::kMaxPaperTestNames, ',');
    const auto reply = send_form({{"patientId", "p1"}, {"tests", tests}, {"files", "%PDF", "a.pdf"}});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.body, "null") << c.name;
    const bool stored = c.status == 200;
    EXPECT_EQ(station.count("SELECT COUNT(*) FROM tests"), stored ? std::int64_t(lan::kMaxPaperTestNames) : 0) << c.name;
    EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), stored ? 1 : 0) << c.name;
    // One paper with a link to each name, so at the bound there are as many links as tests.
    EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers__tests"), stored ? std::int64_t(lan::kMaxPaperTestNames) : 0)
        << c.name;
    EXPECT_EQ(stored_files().size(), stored ? 1U : 0U) << c.name;
    EXPECT_EQ(station.payloads(station.events(50ms), "paper-added-event").size(), stored ? 1U : 0U) << c.name;
    EXPECT_TRUE(temp_is_empty()) << c.name;
  }
}

// The peak memory of the process so far, which Linux gives in KiB. It never falls, so a difference
// between two calls shows how far the peak rose in between.
long max_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes a form with one document of `size` bytes to a file, piece by piece.
fs::path write_large_form(const fs::path& folder, std::size_t size, const std::string& file_name) {
  const fs::path path = folder / "form.bin";
  std::ofstream out(path, std::ios::binary);
  // Borrows the text fields from `form_body` and cuts off the closing line, so that the document
  // can follow as one more part.
  const std::string head = testing::form_body({{"patientId", "p1"}, {"tests", "CBC"}});
  out << head.substr(0, head.rfind("--" + std::string(testing::kFormBoundary) + "--"));
  out << "--" << testing::kFormBoundary << "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" << file_name
      << "\"\r\n\r\n";
  std::string block(1 << 20, '\0');
  // Neighbouring bytes always differ, beginning with 7, 38 and 69, so the two hyphens that open a
  // boundary cannot occur inside the document and end it early.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + 7) % 251);
  // The same block is written again and again, so the form costs 1 MiB of memory whatever its
  // size; the last piece is cut to what is left.
  for (std::size_t left = size; left > 0;) {
    const std::size_t piece = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
  // The stream is flushed and closed as the function returns, so the file is complete before a
  // request reads it.
  out << "\r\n--" << testing::kFormBoundary << "--\r\n";
  return path;
}

TEST_F(AddPaperRoute, FortyMegabytesStreamToDiskAndBecomeAPaper) {
  testing::TempDir dir;
  const std::size_t size = 40u << 20;
  const fs::path form = write_large_form(dir.path(), size, "big-scan.pdf");
  // Taken after the form has been written, so the memory used for writing it is already part of
  // the peak and does not count against the server.
  const long before = max_resident_kib();
  const auto reply = send({"POST", "/add-paper",
                           {std::string("Content-Type: multipart/form-data; boundary=") + testing::kFormBoundary},
                           std::nullopt, "127.0.0.2", form});
  EXPECT_EQ(reply.status, 200) << reply.body << reply.failure;
  // Neither the request nor the copy held the document whole.
  EXPECT_LT(max_resident_kib() - before, 24 * 1024);
  const std::string stored = station.text("SELECT file_path FROM papers");
  EXPECT_EQ(fs::file_size(station.paths().app_dir / stored), size);
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers__tests"), 1);
  EXPECT_TRUE(temp_is_empty());

  // Field data past 50 MiB in all is refused, and nothing of it stays.
  const fs::path too_large = write_large_form(dir.path(), 52'428'800, "huge.pdf");
  const auto refused = send({"POST", "/add-paper",
                             {std::string("Content-Type: multipart/form-data; boundary=") + testing::kFormBoundary},
                             std::nullopt, "127.0.0.2", too_large});
  EXPECT_EQ(refused.status, 400) << refused.body;
  // The one paper is the one stored by the first request.
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM papers"), 1);
  EXPECT_TRUE(temp_is_empty());
}

}  // namespace
}  // namespace quillon
