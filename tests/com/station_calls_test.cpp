/*
 * Exercises the calls one station makes to the other over HTTP, and the stored connection state
 * that decides which of them go out. Each networked test stores a status and an address in the
 * config table, makes the call, and reads back what a fake station on a loopback address recorded.
 * Session pushes and enter-patient requests need a linked status, while message, ring and
 * clear-chat need only a stored address. The groups of tests use different 127.0.0.x addresses for
 * their fakes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "atoms/base/services.hpp"
#include "com/link_support.hpp"
#include "core/com/commands.hpp"
#include "core/com/fns.hpp"
#include "core/com/states.hpp"
#include "core/com/station_client.hpp"
#include "fakes/secretary_station.hpp"

namespace quillon {
namespace {

using testing::FakeSecretaryStation;
using testing::LinkStation;
using namespace std::chrono_literals;

TEST(ConnectionState, StoredTextReadsAsItsStatusAndAnythingElseAsDisconnected) {
  LinkStation station;
  struct Case {
    std::optional<std::string> stored;
    ConnStatusEnum status;
  };
  // Matching is exact: "connected", " Connected" and "Connected " each differ from the stored form
  // by one character and so read as Disconnected, as do an empty text and a missing row.
  const Case cases[] = {
      {std::nullopt, ConnStatusEnum::Disconnected},     {"Connected", ConnStatusEnum::Connected},
      {"NoNetwork", ConnStatusEnum::NoNetwork},         {"Incompatible", ConnStatusEnum::Incompatible},
      {"Disconnected", ConnStatusEnum::Disconnected},   {"connected", ConnStatusEnum::Disconnected},
      {" Connected", ConnStatusEnum::Disconnected},     {"Connected ", ConnStatusEnum::Disconnected},
      {"", ConnStatusEnum::Disconnected},
  };
  for (const auto& [stored, status] : cases) {
    // Start-up already leaves a conn_status row, so it is removed first; the nullopt case then
    // really runs without one.
    station.exec(R"(DELETE FROM config WHERE key = 'conn_status')");
    if (stored) station.exec(R"(INSERT INTO config (key, value) VALUES ('conn_status', ?))", {*stored});
    EXPECT_EQ(get_conn_status(station.pool()), status) << stored.value_or("(no row)");
  }
}

TEST(ConnectionState, EverySetWritesAndAnnouncesEvenWhenUnchanged) {
  LinkStation station;
  EXPECT_EQ(get_secretary_ip(station.pool()), "");
  // The start-up step wrote Disconnected without announcing it.
  EXPECT_EQ(station.text("SELECT value FROM config WHERE key = 'conn_status'"), "Disconnected");
  // Start-up must be silent, so that the events read later all stem from the three sets below.
  EXPECT_TRUE(station.events(50ms).empty());

  set_conn_status(station.app(), ConnStatusEnum::Incompatible);
  EXPECT_EQ(get_conn_status(station.pool()), ConnStatusEnum::Incompatible);
  EXPECT_EQ(station.text("SELECT value FROM config WHERE key = 'conn_status'"), "Incompatible");
  set_conn_status(station.app(), ConnStatusEnum::Connected);
  set_conn_status(station.app(), ConnStatusEnum::Connected);
  const auto events = station.events();
  // Payloads are JSON texts, hence the inner quotes. Two equal sets give two events, so a listener
  // may not take an event as proof of a change.
  EXPECT_EQ(station.payloads(events, "connection-event"),
            (std::vector<std::string>{R"("Incompatible")", R"("Connected")", R"("Connected")"}));
  // The total rules out events under other names, which picking by "connection-event" would hide.
  EXPECT_EQ(events.size(), 3U);
}

// Incompatible counts as linked, which is why session pushes and enter-patient requests also go
// out in that state.
TEST(ConnectionState, OnlyConnectedAndIncompatibleCountAsLinked) {
  EXPECT_TRUE(is_linked(ConnStatusEnum::Connected));
  EXPECT_TRUE(is_linked(ConnStatusEnum::Incompatible));
  EXPECT_FALSE(is_linked(ConnStatusEnum::Disconnected));
  EXPECT_FALSE(is_linked(ConnStatusEnum::NoNetwork));
}

class SessionPush : public ::testing::Test {
 protected:
  // The visit names the patient, so the patient is stored first. The quotes in the name make the
  // push test cover JSON escaping.
  void SetUp() override {
    fake.start();
    station.patient("p1", "Huda \"H\"", "0790", "F-12");
    station.visit("v1", "p1", "Checking");
  }

  LinkStation station;
  FakeSecretaryStation fake{"127.0.0.5"};
};

TEST_F(SessionPush, ReachesTheLinkedStationWithTheVisitsState) {
  for (const char* status : {"Connected", "Incompatible"}) {
    // Without clearing, the second round would see two pushes and fail the count of one.
    fake.clear_received();
    station.link_to("127.0.0.5", status);
    push_session_state(station.app(), "v1");
    const auto pushes = fake.received_on("/session-state");
    ASSERT_EQ(pushes.size(), 1U) << status;
    EXPECT_EQ(pushes[0].method, "POST");
    EXPECT_EQ(pushes[0].content_type, "application/json");
    // The whole body is compared as text, so key order, escaping and the +00:00 form of the time
    // are fixed too. Birth date and gender are not given in SetUp; they come from the patient
    // helper's defaults.
    EXPECT_EQ(pushes[0].body,
              R"({"appointmentId":"v1","state":"Checking","patient":{"id":"p1","fileCode":"F-12",)"
              R"("fullName":"Huda \"H\"","phoneNumber":"0790","birthDate":"1990-01-01T00:00:00+00:00",)"
              R"("gender":"Female"}})");
  }
}

TEST_F(SessionPush, EmptyNoticeIsAPostWithoutBodyOrContentType) {
  station.link_to("127.0.0.5");
  send_empty_session_state(station.app());
  const auto pushes = fake.received_on("/session-state");
  ASSERT_EQ(pushes.size(), 1U);
  EXPECT_EQ(pushes[0].method, "POST");
  EXPECT_EQ(pushes[0].body, "");
  // The header must be absent, not merely empty, hence the comparison with nullopt.
  EXPECT_EQ(pushes[0].content_type, std::nullopt);
}

TEST_F(SessionPush, NothingLeavesUnlessLinkedToADottedAddress) {
  struct Case {
    std::string status;
    std::optional<std::string> address;
  };
  // Each row breaks one condition. The first two pair a good address with an unlinked status; the
  // rest are Connected but have no address or one that is not four plain numbers, such as a last
  // part of "05" or an added port.
  const Case cases[] = {
      {"Disconnected", "127.0.0.5"}, {"NoNetwork", "127.0.0.5"}, {"Connected", std::nullopt},
      {"Connected", ""},             {"Connected", "localhost"}, {"Connected", "127.0.0.5:8899"},
      {"Connected", "127.0.0.05"},   {"Connected", "http://127.0.0.5/"}, {"Connected", "127.0.0.5/x"},
  };
  for (const auto& [status, address] : cases) {
    // The whole table is emptied, or the address of the round before would survive into the case
    // that has none.
    station.exec("DELETE FROM config");
    config_set(station.pool(), "conn_status", status);
    if (address) config_set(station.pool(), "secretary_ip", *address);
    push_session_state(station.app(), "v1");
    push_session_state(station.app(), std::nullopt);
    EXPECT_TRUE(fake.received().empty()) << status << " " << address.value_or("(none)");
  }
}

// The visit is looked up before the request is made. An empty id is an unknown visit, not the same
// as passing nullopt.
TEST_F(SessionPush, UnknownVisitFailsBeforeAnythingIsSent) {
  station.link_to("127.0.0.5");
  EXPECT_THROW(push_session_state(station.app(), "nope"), db::RowNotFound);
  EXPECT_THROW(push_session_state(station.app(), ""), db::RowNotFound);
  EXPECT_TRUE(fake.received().empty());
}

// A 500 answer and a refused connection both end inside the push, so callers get no sign that the
// other station missed the state.
TEST_F(SessionPush, AnErrorStatusOrAMissingStationChangesNothingForTheCaller) {
  fake.set_canned("/session-state", {500, "<html>oops</html>", "text/html"});
  station.link_to("127.0.0.5");
  EXPECT_NO_THROW(push_session_state(station.app(), "v1"));
  station.link_to("127.0.0.6");  // nothing listens there
  EXPECT_NO_THROW(push_session_state(station.app(), "v1"));
}

TEST(SilentStation, HoldsNoPushOrCommandLongerThanTheTimeOut) {
  LinkStation station;
  testing::SilentHost silent("127.0.0.7");
  station.patient("p1");
  station.visit("v1", "p1", "Checking");
  station.link_to("127.0.0.7");
  // Uses the steady clock, so a change of the system time cannot distort the measured wait.
  const auto timed = [](auto&& call) {
    const auto started = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - started;
  };
  // Without its time-out a call would wait as long as the station holds it: for ever here.
  const auto limit = 2 * com::kCommandRequestTimeout;
  EXPECT_LT(timed([&] { push_session_state(station.app(), "v1"); }), limit);
  EXPECT_LT(timed([&] { ring(station.app()); }), limit);
  EXPECT_LT(timed([&] { send_message(station.app(), "hello"); }), limit);
  // Declared outside because the timed lambda returns nothing. It starts as ok, so the failure
  // checked below can only come from clear_chat.
  CommandResult<ErrorValue> cleared = CommandResult<ErrorValue>::ok();
  EXPECT_LT(timed([&] { cleared = clear_chat(station.app()); }), limit);
  ASSERT_TRUE(cleared.failure());
  EXPECT_NE(cleared.failure()->generic.find("timed out"), std::string::npos) << cleared.failure()->generic;
}

TEST(ChatAndRing, ReachTheStoredStationWhateverTheLinkState) {
  LinkStation station;
  FakeSecretaryStation fake("127.0.0.8");
  fake.start();
  station.link_to("127.0.0.8", "Disconnected");

  send_message(station.app(), "قادم \"now\"\n");
  ring(station.app());
  // A 404 is still an answer, and clear_chat counts any answer as success.
  fake.set_canned("/clear-chat", {404, "not here", "text/plain"});
  EXPECT_FALSE(clear_chat(station.app()).failure());

  const auto received = fake.received();
  // The indexes below rely on requests being recorded in the order the calls were made.
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/message");
  EXPECT_EQ(received[0].content_type, "application/json");
  EXPECT_EQ(received[0].body, "{\"message\":\"قادم \\\"now\\\"\\n\"}");
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].path, "/ring");
  EXPECT_EQ(received[2].method, "POST");
  EXPECT_EQ(received[2].path, "/clear-chat");
  EXPECT_EQ(received[2].body, "");
}

TEST(ChatAndRing, ClearChatFailsOnlyWhenNoAnswerCameAtAll) {
  LinkStation station;
  // Gives the failure's text, or nullopt when the clear succeeded.
  const auto failure = [&] {
    const auto result = clear_chat(station.app());
    return result.failure() ? std::optional<std::string>(result.failure()->generic) : std::nullopt;
  };
  // No address stored, then one nobody listens on: both give the failure's text.
  ASSERT_TRUE(failure());
  station.link_to("127.0.0.9");
  const auto refused = failure();
  ASSERT_TRUE(refused);
  // The text names the address that was tried, so a reader can tell a refused connection from a
  // missing address.
  EXPECT_NE(refused->find("127.0.0.9"), std::string::npos) << *refused;
  EXPECT_EQ(records::to_json_text(ErrorValue{"x"}), R"({"Generic":"x"})");

  // Without an address, message and ring answer at once and send nothing.
  station.exec("DELETE FROM config WHERE key = 'secretary_ip'");
  EXPECT_NO_THROW(send_message(station.app(), "hi"));
  EXPECT_NO_THROW(ring(station.app()));
}

TEST(EnterPatient, AsksTheLinkedStationOnlyWithTheIdAsOneSegment) {
  LinkStation station;
  FakeSecretaryStation fake("127.0.0.10");
  fake.start();
  station.link_to("127.0.0.10", "Disconnected");
  visits_open_from_secretary(station.app(), "b1");
  EXPECT_TRUE(fake.received().empty());

  station.link_to("127.0.0.10", "Incompatible");
  visits_open_from_secretary(station.app(), "b1");
  // Sent raw, this id would climb out of /enter-patient and reach /ring with a query. Its slash,
  // question mark, space and hash must be percent-encoded.
  visits_open_from_secretary(station.app(), "../ring?x=1 #");
  const auto received = fake.received();
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/enter-patient/b1");
  // The station's router sees one segment that decodes back to the id.
  EXPECT_EQ(received[1].path, "/enter-patient/../ring?x=1 #");
}

}  // namespace
}  // namespace quillon
