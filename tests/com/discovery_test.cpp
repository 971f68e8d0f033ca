#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_client.hpp"
#include "com/link_support.hpp"
#include "core/com/commands.hpp"
#include "core/com/discover.hpp"
#include "core/com/link_loop.hpp"
#include "core/com/server/main.hpp"
#include "fakes/secretary_station.hpp"
#include "support/timing.hpp"

// These tests listen on 127.0.0.x:8899 and scan 127.0.0.0/24; the suite runs in a loopback-only
// network namespace.
namespace quillon {
namespace {

using testing::FakeSecretaryStation;
using testing::LinkStation;
using testing::ScopedEnv;
using testing::SilentHost;
using namespace std::chrono_literals;

// The names of the link's events in order, each with its payload.
std::vector<std::string> link_trace(const std::vector<platform::Event>& events) {
  std::vector<std::string> trace;
  for (const auto& event : events) trace.push_back(event.name + " " + event.payload);
  return trace;
}

constexpr const char* kBooking =
    R"([{"id":"b1","patient":{"id":"p9","fileCode":"","fullName":"Huda","birthDate":"","phoneNumber":"",)"
    R"("gender":"Female","address":"","maritalStatus":"","job":"","weight":0.0,"height":0.0,"numberChildren":0,)"
    R"("numberPregnancies":0,"numberMiscarriages":0,"isSmoker":"","isAlcoholic":"","isPregnant":"",)"
    R"("isBreastfeeding":"","hadIvf":"","hadIui":"","babyFeedingMethod":"","babyBirthMethod":"","bloodType":"",)"
    R"("allergiesNames":[],"illnessesNames":[],"surgeriesNames":[],"drugsNames":[],"createdAt":null},)"
    R"("price":15000,"spo2":98.0,"heartRate":70.0,"temperature":37.0,"bloodSugar":90.0,)"
    R"("bloodPressureSystolic":120.0,"bloodPressureDiastolic":80.0}])";

TEST(Discovery, FindsTheClinicsStationAmongSilentAndForeignHostsAndPairs) {
  LinkStation station;
  station.patient("p1", "Ali");
  station.patient("p2", "Badr");
  SilentHost silent_low("127.0.0.3");
  SilentHost silent_high("127.0.0.200");
  FakeSecretaryStation foreign("127.0.0.11", "another-clinic");
  FakeSecretaryStation not_json("127.0.0.12");
  not_json.set_canned("/discover", {200, "<html>router</html>", "text/html"});
  FakeSecretaryStation clinic("127.0.0.42");
  clinic.set_pending_appointments_json(kBooking);
  for (auto* fake : {&foreign, &not_json, &clinic}) fake->start();

  // The silent hosts would hold the scan for its whole time-out; the answer ends it first. A long
  // time-out, so that only a scan that waited for them comes near it, however busy the machine.
  constexpr auto kLongTimeout = 60s;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(find_secretary_station(*platform::parse_ipv4("127.0.0.1"), testing::default_account_id(), kLongTimeout),
            platform::parse_ipv4("127.0.0.42"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLongTimeout / 2);

  discover_secretary(station.app());

  EXPECT_EQ(link_trace(station.events()),
            (std::vector<std::string>{R"(set-discover-state-event "Active")",
                                      std::string("set-pending-appointments-event ") + kBooking,
                                      R"(connection-event "Connected")", R"(set-discover-state-event "Idle")"}));
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.42");
  EXPECT_EQ(get_conn_status(station.pool()), ConnStatusEnum::Connected);
  // Scans of other tests running beside this one may probe the same station too.
  EXPECT_GE(clinic.received_on("/discover").size(), 1U);
  const auto connects = clinic.received_on("/connect");
  ASSERT_EQ(connects.size(), 1U);
  EXPECT_EQ(connects[0].content_type, "application/json");
  const auto body = nlohmann::json::parse(connects[0].body);
  EXPECT_EQ(body["patients"].size(), 2U);
  EXPECT_EQ(body["ip"], "127.0.0.1");
  EXPECT_TRUE(foreign.received_on("/connect").empty());
  EXPECT_TRUE(not_json.received_on("/connect").empty());
}

TEST(Discovery, EachOutcomeEndsInItsStatusBetweenActiveAndIdle) {
  struct Case {
    std::string name;
    std::optional<std::string> version;                    // nothing: no station answers
    std::optional<FakeSecretaryStation::Canned> connect;   // the station's answer to /connect
    std::string local_ip = "127.0.0.1";
    std::string status;
    bool pending_announced;
    std::string stored_ip;
  };
  const std::vector<Case> cases = {
      {"compatible", "v3.1.9", std::nullopt, "127.0.0.1", "Connected", true, "127.0.0.43"},
      {"too new", "v3.2.0", std::nullopt, "127.0.0.1", "Incompatible", true, "127.0.0.43"},
      {"too old", "v1.9.0", std::nullopt, "127.0.0.1", "Incompatible", true, "127.0.0.43"},
      {"no state", "v3.0.0", FakeSecretaryStation::Canned{500, "<h1>error</h1>", "text/html"}, "127.0.0.1",
       "Incompatible", false, "127.0.0.43"},
      {"nobody answers", std::nullopt, std::nullopt, "127.0.0.1", "Disconnected", false, "kept"},
      {"no local address", "v3.1.0", std::nullopt, "", "NoNetwork", false, "kept"},
  };
  for (const auto& c : cases) {
    LinkStation station;
    ScopedEnv local("QUILLON_LOCAL_IP", c.local_ip);
    config_set(station.pool(), "secretary_ip", "kept");
    std::optional<FakeSecretaryStation> fake;
    if (c.version) {
      fake.emplace("127.0.0.43");
      fake->set_version(*c.version);
      if (c.connect) fake->set_canned("/connect", *c.connect);
      fake->start();
    }
    discover_secretary(station.app());
    const auto events = station.events();
    ASSERT_GE(events.size(), 3U) << c.name;
    EXPECT_EQ(events.front().payload, R"("Active")") << c.name;
    EXPECT_EQ(events.back().payload, R"("Idle")") << c.name;
    EXPECT_EQ(station.payloads(events, "connection-event"), std::vector<std::string>{'"' + c.status + '"'})
        << c.name;
    EXPECT_EQ(station.payloads(events, "set-pending-appointments-event").size(), c.pending_announced ? 1U : 0U)
        << c.name;
    EXPECT_EQ(events.size(), c.pending_announced ? 4U : 3U) << c.name;
    EXPECT_EQ(get_secretary_ip(station.pool()), c.stored_ip) << c.name;
    if (c.local_ip.empty() && fake) {
      EXPECT_TRUE(fake->received().empty()) << c.name;
    }
  }
}

// Discovery pairs by the rule "/connect" follows: a host that answers with the clinic's identifier
// (which the station announces to anyone) takes the pairing only when none is stored or the link
// loop found the paired station silent. On 127.0.3.0/24, where no other test's station answers.
TEST(Discovery, KeepsThePairedStationWhileItAnswersWhoeverAnswersFirst) {
  const std::string stranger = "127.0.3.7";
  const std::string paired = "127.0.3.50";
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // the address paired before the scan, or none
    bool paired_answers;                // the station at that address answers the loop and the scan
    std::string winner;
  };
  const std::vector<Case> cases = {
      {"paired station answers", paired, true, paired},
      {"paired station silent", paired, false, stranger},
      {"nothing stored", std::nullopt, false, stranger},
  };
  for (const auto& c : cases) {
    LinkStation station;
    station.patient("p1", "Ali");
    ScopedEnv local("QUILLON_LOCAL_IP", "127.0.3.1");
    LanServer server(station.app());
    server.start(0);
    // The stranger has a lower address and answers at once, before the paired station.
    FakeSecretaryStation intruder(stranger);
    intruder.start();
    std::optional<FakeSecretaryStation> station_at_paired;
    if (c.paired_answers) {
      station_at_paired.emplace(paired);
      station_at_paired->set_delay(300ms);
      station_at_paired->start();
    }
    if (c.stored) {
      station.link_to(*c.stored);
      // The link loop learns whether the paired station answers.
      run_link_cycle(station.app());
    }
    station.events();

    discover_secretary(station.app());
    EXPECT_EQ(get_secretary_ip(station.pool()), c.winner) << c.name;
    EXPECT_EQ(station.payloads(station.events(), "connection-event"), std::vector<std::string>{R"("Connected")"})
        << c.name;
    // Only the winner is posted the snapshot with the patients' names.
    const auto intruder_connects = intruder.received_on("/connect");
    ASSERT_EQ(intruder_connects.size(), c.winner == stranger ? 1U : 0U) << c.name;
    if (station_at_paired) {
      const auto connects = station_at_paired->received_on("/connect");
      ASSERT_EQ(connects.size(), 1U) << c.name;
      EXPECT_NE(connects[0].body.find("Ali"), std::string::npos) << c.name;
    }
    for (const std::string& from : {stranger, paired}) {
      const auto reply = testing::lan_request(server.port(), {"GET", "/patient?q=&page=1", {}, std::nullopt, from});
      EXPECT_EQ(reply.status, from == c.winner ? 200 : 403) << c.name << " / " << from << reply.failure;
    }
  }
}

TEST(Discovery, ProbesOnlyTheHostsOfTheSlash24) {
  // 127.0.1.5 scans 127.0.1.1 to 127.0.1.254: a station on 127.0.0.44 is outside it.
  FakeSecretaryStation outside("127.0.0.44");
  FakeSecretaryStation inside("127.0.1.254");
  outside.start();
  inside.start();
  EXPECT_EQ(find_secretary_station(*platform::parse_ipv4("127.0.1.5"), testing::default_account_id())->dotted(), "127.0.1.254");
  EXPECT_TRUE(outside.received().empty());
  EXPECT_EQ(find_secretary_station(*platform::parse_ipv4("127.0.1.5"), "another-clinic"), std::nullopt);
}

// An empty identifier names no account: a station that has none scans for nothing and pairs with
// nobody, even with a secretary station whose identifier is empty too.
TEST(Discovery, AnEmptyIdentifierRecognisesNoStation) {
  FakeSecretaryStation without_account("127.0.2.9", "");
  without_account.start();
  EXPECT_EQ(find_secretary_station(*platform::parse_ipv4("127.0.2.5"), "", 2s), std::nullopt);

  LinkStation station("");
  ScopedEnv local("QUILLON_LOCAL_IP", "127.0.2.5");
  discover_secretary(station.app());
  EXPECT_EQ(link_trace(station.events()),
            (std::vector<std::string>{R"(set-discover-state-event "Active")", R"(connection-event "Disconnected")",
                                      R"(set-discover-state-event "Idle")"}));
  EXPECT_EQ(get_secretary_ip(station.pool()), "");
  EXPECT_TRUE(without_account.received_on("/connect").empty());
}

TEST(LinkCycle, AnnouncesTheAddressAndTheStatusOfEachOutcome) {
  struct Case {
    std::string name;
    std::string local_ip;
    std::optional<std::string> stored;
    std::optional<FakeSecretaryStation::Canned> ping;
    std::string version = "v3.1.0";
    std::vector<std::string> trace;
  };
  const std::string ip_event = R"(set-my-local-ip-event "127.0.0.1")";
  const std::vector<Case> cases = {
      {"no address stored", "127.0.0.1", std::nullopt, std::nullopt, "v3.1.0",
       {ip_event, R"(connection-event "Disconnected")"}},
      {"no local address", "", "127.0.0.45", std::nullopt, "v3.1.0",
       {R"(set-my-local-ip-event "")", R"(connection-event "NoNetwork")"}},
      {"station answers", "127.0.0.1", "127.0.0.45", std::nullopt, "v3.1.0",
       {ip_event, "set-pending-appointments-event []", R"(connection-event "Connected")"}},
      {"old station", "127.0.0.1", "127.0.0.45", std::nullopt, "v1.9.0",
       {ip_event, "set-pending-appointments-event []", R"(connection-event "Incompatible")"}},
      {"not a state", "127.0.0.1", "127.0.0.45", FakeSecretaryStation::Canned{404, "Not Found", "text/plain"},
       "v3.1.0", {ip_event, R"(connection-event "Incompatible")"}},
      {"station off", "127.0.0.1", "127.0.0.46", std::nullopt, "v3.1.0",
       {ip_event, R"(connection-event "Disconnected")"}},
      {"stored text is no address", "127.0.0.1", "127.0.0.45:8899", std::nullopt, "v3.1.0",
       {ip_event, R"(connection-event "Disconnected")"}},
  };
  for (const auto& c : cases) {
    LinkStation station;
    station.patient("p1");
    ScopedEnv local("QUILLON_LOCAL_IP", c.local_ip);
    if (c.stored) config_set(station.pool(), "secretary_ip", *c.stored);
    FakeSecretaryStation fake("127.0.0.45");
    fake.set_version(c.version);
    if (c.ping) fake.set_canned("/ping", *c.ping);
    fake.start();
    run_link_cycle(station.app());
    EXPECT_EQ(link_trace(station.events()), c.trace) << c.name;
    const auto pings = fake.received_on("/ping");
    const bool pinged = c.stored == "127.0.0.45" && !c.local_ip.empty();
    ASSERT_EQ(pings.size(), pinged ? 1U : 0U) << c.name;
    if (pinged) {
      const auto body = nlohmann::json::parse(pings[0].body);
      EXPECT_TRUE(body.contains("patients") && body["patients"].is_null()) << c.name;
      EXPECT_EQ(pings[0].content_type, "application/json");
    }
  }
}

TEST(LinkLoop, KeepsRunningWhileTheStationLeavesAndReturns) {
  LinkStation station;
  station.link_to("127.0.0.47", "Disconnected");
  FakeSecretaryStation fake("127.0.0.47");
  fake.start();
  auto loop = start_secretary_link(station.app(), 100ms);

  const auto next_status = [&](const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(60s);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& status : station.payloads(station.events(50ms), "connection-event")) {
        if (status == wanted) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(next_status(R"("Connected")"));
  fake.stop();
  EXPECT_TRUE(next_status(R"("Disconnected")"));
  fake.start();
  EXPECT_TRUE(next_status(R"("Connected")"));
  // Pairing elsewhere between cycles: the next cycle pings the new address.
  FakeSecretaryStation moved("127.0.0.48");
  moved.start();
  config_set(station.pool(), "secretary_ip", "127.0.0.48");
  EXPECT_TRUE(moved.wait_for("/ping", 1, 60s));

  loop.reset();
  moved.clear_received();

  // A loop waiting between cycles ends at once, not after its wait.
  constexpr auto kLongWait = 60s;
  auto waiting = start_secretary_link(station.app(), kLongWait);
  EXPECT_TRUE(moved.wait_for("/ping", 1, 60s));
  const auto stopping = std::chrono::steady_clock::now();
  waiting.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, kLongWait / 2);
}

TEST(LinkLoop, ACycleThatFailsIsLoggedAndTheNextOneRuns) {
  LinkStation station;
  station.link_to("127.0.0.49", "Disconnected");
  FakeSecretaryStation fake("127.0.0.49");
  fake.start();
  // Without its settings row the snapshot cannot be gathered: every cycle fails after the address.
  station.exec("DELETE FROM settings");
  auto loop = start_secretary_link(station.app(), 100ms);
  // A second cycle after the first failed, however long each takes on a busy machine.
  std::size_t cycles = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(60s);
       cycles < 2 && std::chrono::steady_clock::now() < deadline;) {
    cycles += station.payloads(station.events(50ms), "set-my-local-ip-event").size();
  }
  EXPECT_GE(cycles, 2U);
  EXPECT_TRUE(fake.received().empty());
}

}  // namespace
}  // namespace quillon
