#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_support.hpp"
#include "core/com/server/extract.hpp"
#include "support/compress.hpp"
#include "support/connection_attack.hpp"
#include "support/memory.hpp"
#include "support/timing.hpp"

// A station pairing for the first time while strangers hold "/connect" bodies as they like: each
// case a fresh station and server, the strangers under way before the station's first try.
namespace quillon {
namespace {

using namespace std::chrono_literals;

// How the strangers send: from `addresses` addresses, each a body declared of the largest size that
// names this clinic or another, `burst` bytes of it at once and then a kilobyte every tenth of a
// second, or whole bodies one after another as fast as the server takes them.
struct Strangers {
  std::string name;
  int addresses;
  bool name_the_clinic;
  std::size_t burst;
  bool full_speed = false;
};

constexpr std::size_t kDeclared = lan::kJsonBodyLimit;

std::unique_ptr<testing::ConnectionAttack> start(const Strangers& strangers, std::uint16_t port) {
  const std::string head = "POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(kDeclared) + "\r\n\r\n";
  // A state that names a clinic, with an address it cannot be paired from.
  const std::string opening = R"({"version":"v3.1.0","accountId":")" +
                              (strangers.name_the_clinic ? testing::default_account_id() : "another-clinic") +
                              R"(","ip":"10.9.9.9","x":")";
  std::vector<std::string> sources;
  for (int i = 0; i < strangers.addresses; ++i) sources.push_back("127.0.0." + std::to_string(101 + i));
  testing::ConnectionAttack::Pattern pattern;
  if (strangers.full_speed) {
    pattern.filler = head + opening + std::string(kDeclared - opening.size() - 2, 'a') + "\"}";
  } else {
    pattern.opening = head + opening + std::string(strangers.burst, 'a');
    pattern.filler = std::string(1024, 'a');
    pattern.pace = 100ms;
  }
  return std::make_unique<testing::ConnectionAttack>(port, std::move(sources), 1, std::move(pattern));
}

struct FirstPairing {
  std::string name;
  std::string body;
  std::vector<std::string> headers;
};

std::vector<FirstPairing> first_pairings() {
  const std::string json = "Content-Type: application/json";
  const std::string state = testing::station_state("127.0.0.5", 200);
  std::string bookings;
  for (std::size_t i = 0; bookings.size() < 20 * 1024; ++i) bookings += (i ? "," : "") + testing::waiting_booking(i);
  return {
      {"plain", state, {json}},
      {"zstd", testing::zstd_bytes(state), {json, "Content-Encoding: zstd"}},
      {"naming the clinic after 20 KiB",
       R"({"pendingAppointments":[)" + bookings + R"(],"version":"v3.1.0","accountId":")" +
           testing::default_account_id() + R"(","ip":"127.0.0.5"})",
       {json}},
  };
}

struct Outcome {
  bool paired = false;
  int tries = 0;
  std::chrono::steady_clock::duration taken{};
};

// The station's "/connect", tried again as each refusal's Retry-After says, `tries` times at most.
Outcome pair_for_the_first_time(std::uint16_t port, const FirstPairing& pairing, int tries) {
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  while (outcome.tries < tries) {
    ++outcome.tries;
    const auto reply = testing::lan_request(port, {"POST", "/connect", pairing.headers, pairing.body, "127.0.0.5"});
    if (reply.status == 200) {
      outcome.paired = true;
      break;
    }
    EXPECT_EQ(reply.status, 503) << reply.body.substr(0, 200);
    if (reply.status != 503) break;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(reply.header("retry-after"))));
  }
  outcome.taken = std::chrono::steady_clock::now() - started;
  return outcome;
}

class LanFirstPairing : public ::testing::Test {};

// A stranger's body holds room for what it sent, not for what it declares, and loses its place
// when a station's state needs room: to any newcomer once it falls behind a station's pace, to one
// that names this clinic while it is the largest. So however strangers hold their bodies, a station
// pairing for the first time, plain or coded, pairs at once, or within a link cycle (three tries a
// second apart) beside bodies that keep coming at full speed; and what the server holds meanwhile
// stays within the two budgets (and as much again for bodies whose place was taken, until they are
// gone) and a margin: twice what the same pairing takes alone, and what each stranger's connection
// costs.
TEST_F(LanFirstPairing, AStationPairsWhateverStrangersHold) {
  const auto pairings = first_pairings();
  struct Case {
    Strangers strangers;
    std::vector<std::size_t> pairings;  // into first_pairings()
    int tries;  // at most
  };
  // Held bodies are behind by the station's first try: it pairs at once. Bodies that keep coming
  // at full speed may take back the room before its turn.
  const std::vector<Case> cases = {
      {{"eight naming the clinic, trickled from their first bytes", 8, true, 0}, {0}, 1},
      {{"eight naming the clinic, 2 MB sent then trickled", 8, true, 2'000'000}, {0, 1}, 1},
      {{"32 naming the clinic at full speed", 32, true, 0, true}, {0, 1}, 3},
      {{"eight not naming it, 2 MB sent then trickled", 8, false, 2'000'000}, {1, 2}, 1},
  };
  constexpr std::uint64_t kPerConnection = 256 * 1024;
  for (const Case& c : cases) {
    for (const std::size_t p : c.pairings) {
      const FirstPairing& pairing = pairings[p];
      SCOPED_TRACE(c.strangers.name + ", " + pairing.name);
      std::uint64_t alone = 0;
      {
        testing::LinkStation station;
        LanServer server(station.app());
        server.start(0);
        alone = testing::memory_growth_during([&] { EXPECT_TRUE(pair_for_the_first_time(server.port(), pairing, 1).paired); });
      }
      testing::LinkStation station;
      LanServer server(station.app());
      server.start(0);
      Outcome outcome;
      std::unique_ptr<testing::ConnectionAttack> strangers;
      const std::uint64_t growth = testing::memory_growth_during([&] {
        strangers = start(c.strangers, server.port());
        ASSERT_TRUE(strangers->wait_until_opened(testing::scaled(30s)));
        // Long enough for a body that stopped to fall behind a station's pace (and for the server to
        // take what was sent).
        std::this_thread::sleep_for(lan::kPaceGrace + lan::kPaceBank + 1s);
        outcome = pair_for_the_first_time(server.port(), pairing, c.tries);
        strangers->stop();
      });
      // Bodies whose place was taken count apart until they are gone, within as much again.
      const std::uint64_t bound = 2 * (lan::kStrangerBodiesInMemory + lan::kPairingBodiesInMemory) + 2 * alone +
                                  kPerConnection * static_cast<std::uint64_t>(c.strangers.addresses);
      std::cout << "[ figures  ] " << c.strangers.name << ", " << pairing.name << ": "
                << (outcome.paired ? "paired" : "NOT paired") << " after " << outcome.tries << " tries, "
                << std::chrono::duration<double, std::milli>(outcome.taken).count() << " ms; memory growth "
                << (growth >> 10) << " KiB (alone " << (alone >> 10) << " KiB, bound " << (bound >> 10) << " KiB)\n";
      EXPECT_TRUE(outcome.paired) << outcome.tries << " tries";
      EXPECT_EQ(get_secretary_ip(station.pool()), outcome.paired ? "127.0.0.5" : "");
      EXPECT_LT(growth, bound);
    }
  }
}

}  // namespace
}  // namespace quillon
