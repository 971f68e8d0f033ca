#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_support.hpp"
#include "support/files.hpp"
#include "support/memory.hpp"
#include "support/connection_attack.hpp"
#include "support/raw_client.hpp"
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"
#include "utils/log.hpp"

// The frame shared by the LAN routes: peer pinning, routing, CORS, body reading and codings.
namespace quillon {
namespace {

using testing::LanFixture;
using testing::LanRequest;
using namespace std::chrono_literals;

class LanServerFrame : public LanFixture {
 protected:
  // The paired station's requests, taken alternately beside `strangers` that each pipeline requests
  // on `connections_each` connections and never read a reply, and without them.
  void expect_paired_station_answered_beside(const std::vector<std::string>& strangers, std::size_t connections_each);
};

// Every route but "/discover" and "/connect", with a body it would accept.
std::vector<LanRequest> pinned_requests() {
  const std::vector<std::string> json = {"Content-Type: application/json"};
  const std::vector<std::string> form = {std::string("Content-Type: multipart/form-data; boundary=") +
                                         testing::kFormBoundary};
  return {
      {"POST", "/open-visit/new", json, testing::appointment_json("b1", "p1")},
      {"POST", "/open-visit/registered", json, testing::open_visit_json("b2", "p-known")},
      {"POST", "/open-visit/paused", json, R"({"appointmentId":"v-paused"})"},
      {"POST", "/add-paper", form, testing::form_body({{"patientId", "p-known"}, {"tests", ""}})},
      {"GET", "/active-session", {}, std::nullopt},
      {"GET", "/patient?q=&page=1", {}, std::nullopt},
      {"GET", "/tests", {}, std::nullopt},
      {"DELETE", "/visits/paused/v-paused", {}, std::nullopt},
      {"POST", "/message", json, R"({"message":"hello"})"},
  };
}

TEST_F(LanServerFrame, OnlyThePairedStationIsServedAndNothingBeforePairing) {
  station.patient("p-known");
  station.visit("v-paused", "p-known", "Paused");
  const auto unchanged = [&] {
    return station.count("SELECT COUNT(*) FROM patients") == 1 && station.count("SELECT COUNT(*) FROM visits") == 1 &&
           station.count("SELECT COUNT(*) FROM papers") == 0;
  };
  // Not paired: nobody, the loopback included.
  for (auto request : pinned_requests()) {
    for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
      request.from = from;
      const auto reply = send(request);
      EXPECT_EQ(reply.status, 403) << request.method << " " << request.target << " from " << from;
      EXPECT_EQ(reply.body, "null") << request.target;
      EXPECT_EQ(reply.header("content-type"), "application/json") << request.target;
    }
  }
  pair("127.0.0.2");
  for (auto request : pinned_requests()) {
    request.from = "127.0.0.3";
    const auto reply = send(request);
    EXPECT_EQ(reply.status, 403) << request.target;
    EXPECT_EQ(reply.body, "null") << request.target;
  }
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(station.events(50ms).empty());

  // The paired address is served (each route's own reply is tested with its route).
  for (const auto& request : pinned_requests()) {
    EXPECT_NE(send(request).status, 403) << request.target;
  }
  // "/discover" answers anyone, whatever it carries.
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    const auto reply = send({"GET", "/discover", {"Content-Type: text/plain"}, std::nullopt, from});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(send({"GET", "/discover", {"Content-Type: application/json"}, "{garbage", from}).body, "null");
  }
}

TEST_F(LanServerFrame, RoutesMatchOneMethodAndOnePathWithCorsOnEveryReply) {
  pair();
  struct Case {
    std::string method;
    std::string target;
    long status;
  };
  const Case cases[] = {
      {"POST", "/discover", 404}, {"GET", "/open-visit/new", 404}, {"GET", "/discover/", 404},
      {"GET", "/Discover", 404},  {"GET", "/nothing", 404},        {"PUT", "/message", 404},
      {"GET", "/discover?x=1", 200}, {"DELETE", "/visits/paused/", 404}, {"DELETE", "/visits/paused/a/b", 404},
  };
  for (const auto& c : cases) {
    const auto reply = send({c.method, c.target, {}, c.method == "GET" || c.method == "DELETE"
                                                         ? std::nullopt
                                                         : std::optional<std::string>("{}")});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << c.target;
  }

  const auto preflight = send({"OPTIONS",
                               "/open-visit/new",
                               {"Origin: http://reception.example", "Access-Control-Request-Method: POST",
                                "Access-Control-Request-Headers: content-type, x-anything"},
                               std::nullopt,
                               "127.0.0.7"});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-max-age"), "3600");
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "content-type, x-anything");
  EXPECT_EQ(station.count("SELECT COUNT(*) FROM visits"), 0);
}

TEST_F(LanServerFrame, UnreadableJsonBodiesAreRefusedBeforeTheHandler) {
  pair();
  const std::string message = R"({"message":"hi"})";
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string reply_start;
  };
  const std::vector<Case> cases = {
      {"no content type", {}, message, 400, "Content type error"},
      {"text/plain", {"Content-Type: text/plain"}, message, 400, "Content type error"},
      {"form", {"Content-Type: application/x-www-form-urlencoded"}, message, 400, "Content type error"},
      {"two content types", {"Content-Type: application/json", "Content-Type: application/json"}, message, 400,
       "Content type error"},
      {"not JSON", {"Content-Type: application/json"}, "hello", 400, "Json deserialize error: "},
      {"empty", {"Content-Type: application/json"}, "", 400, "Json deserialize error: "},
      {"missing member", {"Content-Type: application/json"}, "{}", 400, "Json deserialize error: missing field"},
      {"member twice", {"Content-Type: application/json"}, R"({"message":"a","message":"a"})", 400,
       "Json deserialize error: duplicate field"},
      {"wrong type", {"Content-Type: application/json"}, R"({"message":5})", 400, "Json deserialize error: "},
      {"second value", {"Content-Type: application/json"}, message + " {}", 400, "Json deserialize error: "},
      {"not UTF-8", {"Content-Type: application/json"}, "{\"message\":\"\xff\"}", 400, "Json deserialize error: "},
      {"bad gzip", {"Content-Type: application/json", "Content-Encoding: gzip"}, "not gzip at all", 400, ""},
      {"cut zstd", {"Content-Type: application/json", "Content-Encoding: zstd"},
       testing::zstd_bytes(message).substr(0, 8), 400, ""},
      {"two codings", {"Content-Type: application/json", "Content-Encoding: gzip", "Content-Encoding: br"},
       testing::gzip_bytes(testing::brotli_bytes(message)), 400, ""},
  };
  for (const auto& c : cases) {
    const auto reply = post_json("/message", c.body, "127.0.0.2", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.body.rfind(c.reply_start, 0), 0U) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.header("content-type").rfind("text/plain", 0), 0U) << c.name;
    expect_still_serving();
  }
  EXPECT_TRUE(station.payloads(station.events(50ms), "message-received-event").empty());

  // JSON content types the reader takes, parameters and suffix included.
  for (const char* type : {"application/json", "Application/JSON; charset=utf-8", "application/vnd.station+json",
                           "text/json"}) {
    EXPECT_EQ(post_json("/message", message, "127.0.0.2", {std::string("Content-Type: ") + type}).status, 200)
        << type;
  }
  // A body followed by a line feed is read.
  EXPECT_EQ(post_json("/message", message + "\n").status, 200);
}

TEST_F(LanServerFrame, BodiesAreReadUpToTwoMebibytesAfterDecoding) {
  pair();
  const std::string head = R"({"message":")";
  const std::string tail = R"("})";
  const std::size_t limit = 2'097'152;
  const std::string at_limit = head + std::string(limit - head.size() - tail.size(), 'a') + tail;
  const std::string over_limit = head + std::string(limit + 1 - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(at_limit.size(), limit);

  EXPECT_EQ(post_json("/message", at_limit).status, 200);
  const auto plain = post_json("/message", over_limit);
  EXPECT_EQ(plain.status, 413) << plain.body;
  expect_still_serving();
  // The decoded size counts: a small compressed body that decodes past the limit is refused.
  const auto gzip = post_json("/message", testing::gzip_bytes(over_limit), "127.0.0.2",
                              {"Content-Type: application/json", "Content-Encoding: gzip"});
  EXPECT_EQ(gzip.status, 413);
  // Exactly at the limit (a multiple of every decoder's step) in each coding.
  for (const auto& [coding, body] : std::vector<std::pair<std::string, std::string>>{
           {"zstd", testing::zstd_bytes(at_limit)},
           {"br", testing::brotli_bytes(at_limit)},
           {"gzip", testing::gzip_bytes(at_limit)},
           {"deflate", testing::deflate_bytes(at_limit)}}) {
    const auto reply =
        post_json("/message", body, "127.0.0.2", {"Content-Type: application/json", "Content-Encoding: " + coding});
    EXPECT_EQ(reply.status, 200) << coding << ": " << reply.body;
  }
  // A declared length over the limit is refused before any of the body is sent.
  const auto declared = send({"POST", "/message",
                              {"Content-Type: application/json", "Content-Length: 2097153"},
                              std::string(16, ' '), "127.0.0.2"});
  EXPECT_EQ(declared.status, 413);
  expect_still_serving();
  EXPECT_EQ(station.payloads(station.events(100ms), "message-received-event").size(), 5U);
}

TEST_F(LanServerFrame, EachCodingIsDecodedAndUnknownOnesReadUnchanged) {
  pair();
  const std::string message = R"({"message":"مرحبا \"doctor\""})";
  struct Case {
    std::string coding;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"zstd", testing::zstd_bytes(message)},   {"ZSTD", testing::zstd_bytes(message)},
      {"br", testing::brotli_bytes(message)},   {"gzip", testing::gzip_bytes(message)},
      {"GZip", testing::gzip_bytes(message)},   {"deflate", testing::deflate_bytes(message)},
      {"identity", message},                    {"x-unknown", message},
  };
  for (const auto& c : cases) {
    const auto reply = post_json("/message", c.body, "127.0.0.2",
                                 {"Content-Type: application/json", "Content-Encoding: " + c.coding});
    EXPECT_EQ(reply.status, 200) << c.coding << ": " << reply.body;
    EXPECT_EQ(reply.body, "null") << c.coding;
    EXPECT_EQ(station.payloads(station.events(), "message-received-event"),
              std::vector<std::string>{R"("مرحبا \"doctor\"")"})
        << c.coding;
  }
}

long max_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(LanServerFrame, CompressedBombsAreRefusedWithoutBeingInflated) {
  pair();
  // 256 MiB of one byte inside a JSON text, a few hundred kilobytes compressed.
  const std::string head = R"({"message":")";
  const std::size_t inflated = std::size_t{256} << 20;
  const std::vector<std::pair<std::string, std::string>> bombs = {
      {"zstd", testing::zstd_bomb(head, 'a', inflated, R"("})")},
      {"gzip", testing::gzip_bomb(head, 'a', inflated, R"("})")},
  };
  for (const auto& [coding, body] : bombs) ASSERT_LT(body.size(), std::size_t{1} << 20) << coding;
  const long before = max_resident_kib();
  for (const auto& [coding, body] : bombs) {
    const auto reply = post_json("/message", body, "127.0.0.2",
                                 {"Content-Type: application/json", "Content-Encoding: " + coding});
    EXPECT_EQ(reply.status, 413) << coding;
    expect_still_serving();
  }
  // Decoding ran in small steps: the peak grew by far less than one inflated body.
  EXPECT_LT(max_resident_kib() - before, 64 * 1024);
  EXPECT_TRUE(station.payloads(station.events(50ms), "message-received-event").empty());
}

// A booking as reception sends it, its patient's history filled in.
std::string waiting_booking(std::size_t number) {
  std::string booking = testing::appointment_json("booking-" + std::to_string(number), "p-" + std::to_string(number));
  const auto fill = [&](const std::string& from, const std::string& to) { booking.replace(booking.find(from), from.size(), to); };
  fill(R"("fullName":"Huda")", R"("fullName":"Huda Abdulrahman Saleh Al-Khatib")");
  fill(R"("address":"")", R"("address":"Jabal Amman, Third Circle")");
  fill(R"("allergiesNames":["Dust"])", R"("allergiesNames":["Dust","Penicillin","Pollen"])");
  fill(R"("illnessesNames":[])", R"("illnessesNames":["Hypertension","Type 2 diabetes"])");
  fill(R"("drugsNames":["Aspirin"])", R"("drugsNames":["Aspirin","Metformin 500 mg","Amlodipine 5 mg"])");
  return booking;
}

// A station's state as it posts it to "/connect", with `bookings` waiting at reception and
// `padding` blanks before its end.
std::string station_state(const std::string& ip, std::size_t bookings = 0, std::size_t padding = 0) {
  std::string appointments;
  for (std::size_t i = 0; i < bookings; ++i) appointments += (i ? "," : "") + waiting_booking(i);
  return R"({"version":"v3.1.0","accountId":")" + testing::default_account_id() + R"(","ip":")" + ip +
         R"(","pendingAppointments":[)" + appointments + "]" + std::string(padding, ' ') + "}";
}

// What this process logs while `work` runs.
template <typename Work>
std::string logged_during(Work&& work) {
  testing::TempDir logs;
  logging::open_targets(logs.path().string(), "Tellaro Quillon");
  ::testing::internal::CaptureStdout();
  work();
  ::testing::internal::GetCapturedStdout();
  logging::close_targets();
  return testing::read_text_file(logs / "logs.log");
}

// Starts a "/connect" body that never ends: the header block announcing `declared` bytes, and once
// the server takes the body ("100 Continue") the bytes of `body`. False when it was turned away.
bool hold_connect_body(testing::RawClient& client, std::size_t declared, const std::string& body,
                       const std::string& coding = "") {
  client.send("POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n" +
              (coding.empty() ? "" : "Content-Encoding: " + coding + "\r\n") +
              "Content-Length: " + std::to_string(declared) + "\r\n\r\n");
  if (!client.receive(60s, "\r\n\r\n").starts_with("HTTP/1.1 100")) return false;
  return client.send(body);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Any peer may send "/connect" a station's state of up to two mebibytes: a first pairing carries
// every booking waiting at reception. Past that it is refused, however it is framed or coded, and
// the doctor's log says so.
TEST_F(LanServerFrame, AnyPeerMaySendAStationsStateUpToTheLimitAndRefusalsForSizeAreLogged) {
  pair("127.0.0.2");
  const std::string near_limit = station_state("127.0.0.3", 0, 2'000'000);
  const std::string over_limit = station_state("127.0.0.3", 0, 2'100'000);
  // The status of a stranger's "/connect" whose header block ends with `framing`, sent as it is.
  const auto raw_connect = [&](const std::string& framing) {
    testing::RawClient raw(server.port(), "127.0.0.3");
    raw.send("POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n" + framing);
    return static_cast<long>(raw.status(30s).value_or(0));
  };
  struct Case {
    std::string name;
    std::function<long()> send;
    long status;
  };
  const std::vector<Case> cases = {
      {"the paired station, a large state",
       [&] { return post_json("/connect", station_state("127.0.0.2", 0, 2'000'000), "127.0.0.2").status; }, 200},
      // Read whole, and refused only because another station is paired.
      {"a stranger, a state near the limit", [&] { return post_json("/connect", near_limit, "127.0.0.3").status; }, 400},
      {"a stranger, a state over the limit", [&] { return post_json("/connect", over_limit, "127.0.0.3").status; }, 413},
      {"a stranger, a length declared over the limit", [&] { return raw_connect("Content-Length: 2097153\r\n\r\n"); },
       413},
      {"a stranger, a chunk past the limit",
       [&] { return raw_connect("Transfer-Encoding: chunked\r\n\r\n200001\r\n"); }, 413},
      {"a stranger, a coded state that decodes past the limit",
       [&] {
         return post_json("/connect", testing::gzip_bytes(over_limit), "127.0.0.3",
                          {"Content-Type: application/json", "Content-Encoding: gzip"})
             .status;
       },
       413},
  };
  const std::string log = logged_during([&] {
    for (const auto& c : cases) EXPECT_EQ(c.send(), c.status) << c.name;
  });
  EXPECT_EQ(occurrences(log, "[WARN] A pairing request from 127.0.0.3 was refused (413)"), 4U) << log;
  EXPECT_EQ(occurrences(log, "A pairing request from"), 4U) << log;
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
}

// A station pairing for the first time with two hundred bookings waiting is paired while four
// strangers each hold a body in flight: one body at a time per address, within a budget for them
// all, leaves it room. A stranger's second body meanwhile is turned away (and logged).
TEST_F(LanServerFrame, AFirstPairingWithTwoHundredWaitingBookingsPairsWhileStrangersHoldBodies) {
  const std::string first_day = station_state("127.0.0.5", 200);
  ASSERT_GT(first_day.size(), 180'000U);
  std::vector<std::unique_ptr<testing::RawClient>> held;
  for (const char* from : {"127.0.0.81", "127.0.0.82", "127.0.0.83", "127.0.0.84"}) {
    held.push_back(std::make_unique<testing::RawClient>(server.port(), from));
    ASSERT_TRUE(hold_connect_body(*held.back(), 2'097'152, std::string(2'000'000, ' '))) << from;
  }
  testing::LanReply second;
  testing::LanReply paired;
  const std::string log = logged_during([&] {
    second = post_json("/connect", station_state("127.0.0.81"), "127.0.0.81");
    paired = post_json("/connect", first_day, "127.0.0.5");
  });
  EXPECT_EQ(second.status, 503) << second.body;
  EXPECT_NE(log.find("[WARN] A pairing request from 127.0.0.81 was refused (503)"), std::string::npos) << log;
  EXPECT_EQ(paired.status, 200) << paired.body.substr(0, 200);
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.5");
  const auto appointments = station.payloads(station.events(), "set-pending-appointments-event");
  ASSERT_EQ(appointments.size(), 1U);
  EXPECT_EQ(nlohmann::json::parse(appointments.front()).size(), 200U);
  // The held bodies were never cut off for it.
  for (const auto& client : held) EXPECT_FALSE(client->closed_by_peer(10ms));
}

// Bodies of peers other than the paired station share one small budget: eight strangers holding two
// mebibytes each pass it and are turned away (503, logged), while the paired station's large body,
// which never draws on it, is read.
TEST_F(LanServerFrame, StrangersShareOneBudgetForTheirBodiesAndThePairedStationKeepsItsOwn) {
  pair("127.0.0.2");
  std::vector<std::unique_ptr<testing::RawClient>> held;
  std::size_t turned_away = 0;
  testing::LanReply paired;
  const std::string log = logged_during([&] {
    for (int i = 0; i < 8; ++i) {
      held.push_back(std::make_unique<testing::RawClient>(server.port(), ("127.0.0." + std::to_string(81 + i)).c_str()));
      ASSERT_TRUE(hold_connect_body(*held.back(), 2'097'152, std::string(2'000'000, ' ')));
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (turned_away == 0 && std::chrono::steady_clock::now() < deadline) {
      turned_away = 0;
      for (const auto& client : held) {
        turned_away += client->receive(10ms, "HTTP/1.1 503").find("HTTP/1.1 503") != std::string::npos ? 1 : 0;
      }
    }
    paired = post_json("/message", R"({"message":")" + std::string(2'000'000, 'a') + R"("})");
  });
  EXPECT_GE(turned_away, 1U);
  EXPECT_LE(turned_away, 2U);
  EXPECT_NE(log.find("was refused (503): Too many large request bodies at once"), std::string::npos) << log;
  EXPECT_EQ(paired.status, 200) << paired.body.substr(0, 80);
}

// Four strangers hold 64 connections each mid-body on "/connect": one body per address is read
// (the others are turned away at once), the server holds little, and the paired station is
// answered as fast as without them.
TEST_F(LanServerFrame, HeldBodiesOfStrangersCostLittleAndNeverStarveThePairedStation) {
  pair("127.0.0.2");
  // A megabyte of a body, and a small gzip body that decodes to nearly two: neither ever ends.
  const std::string raw(1'000'000, ' ');
  const std::string coded = testing::gzip_bytes("[" + std::string(2'000'000, ' '));
  std::vector<std::unique_ptr<testing::RawClient>> held;
  const auto hold = [&] {
    std::size_t in_flight = 0;
    for (const char* from : {"127.0.0.81", "127.0.0.82", "127.0.0.83", "127.0.0.84"}) {
      const bool gzip = std::string_view(from).ends_with('2') || std::string_view(from).ends_with('4');
      for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<testing::RawClient>(server.port(), from));
        in_flight += hold_connect_body(*held.back(), 2'097'152, gzip ? coded : raw, gzip ? "gzip" : "") ? 1 : 0;
      }
    }
    EXPECT_EQ(in_flight, 4U) << "one body in flight per address";
  };
  std::uint64_t growth = 0;
  const auto measured = testing::measure_side_by_side(
      3, 5, {},
      [&] {
        testing::start_memory_watch();
        hold();
      },
      [&] {
        growth = std::max(growth, testing::stop_memory_watch());
        held.clear();
      },
      [&] {
        return testing::time_of([&] {
          const auto reply = get("/active-session", "127.0.0.2");
          EXPECT_EQ(reply.status, 200) << reply.failure;
        });
      });
  std::cout << "[ figures  ] the paired station beside held bodies: " << measured.loaded.summary()
            << "; alone: " << measured.quiet.summary() << "; memory growth " << (growth >> 10) << " KiB\n";
  EXPECT_LT(measured.loaded.percentile(100), testing::allowed_beside(measured.quiet.percentile(100)));
  EXPECT_LT(growth, 64ull << 20);

  // While a stranger's body is in flight, its next one waits its turn; another address is read.
  hold();
  EXPECT_EQ(post_json("/connect", station_state("127.0.0.81"), "127.0.0.81").status, 503);
  EXPECT_EQ(post_json("/connect", station_state("127.0.0.85"), "127.0.0.85").status, 400);
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
}

// Strangers pipeline preflights whose 7 KB of requested headers are echoed back, on many connections
// each, and never read a reply: four of them on 64 connections each, and ten on 32 (together more
// than all the connections strangers may hold). The paired station is answered throughout, on its
// kept-alive connection and on new ones, about as fast as without them, and the server holds little.
TEST_F(LanServerFrame, StrangersThatNeverReadTheirRepliesNeverCutThePairedStationOff) {
  pair("127.0.0.2");
  struct Case {
    std::size_t strangers;
    std::size_t connections_each;
  };
  for (const Case c : {Case{4, 64}, Case{10, 32}}) {
    std::vector<std::string> strangers;
    for (std::size_t i = 0; i < c.strangers; ++i) strangers.push_back("127.0.0." + std::to_string(81 + i));
    expect_paired_station_answered_beside(strangers, c.connections_each);
  }
}

void LanServerFrame::expect_paired_station_answered_beside(const std::vector<std::string>& strangers,
                                                           std::size_t connections_each) {
  const std::string preflight =
      "OPTIONS /open-visit/new HTTP/1.1\r\nHost: station\r\nOrigin: http://reception.example\r\n"
      "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: " +
      std::string(7000, 'h') + "\r\n\r\n";
  testing::RawClient kept_alive(server.port(), "127.0.0.2");
  int turn = 0;
  const auto paired_request = [&] {
    const bool on_kept_alive = turn++ % 2 == 0;
    return testing::time_of([&] {
      if (!on_kept_alive) {
        const auto reply = get("/active-session", "127.0.0.2");
        EXPECT_EQ(reply.status, 200) << "on a new connection, beside " << strangers.size() << " strangers: " << reply.failure;
        return;
      }
      ASSERT_TRUE(kept_alive.send("GET /active-session HTTP/1.1\r\nHost: station\r\n\r\n"));
      const auto reply = kept_alive.next_reply(60s);
      ASSERT_TRUE(reply) << "on the kept-alive connection, beside " << strangers.size() << " strangers";
      EXPECT_TRUE(reply->starts_with("HTTP/1.1 200")) << reply->substr(0, 40);
    });
  };
  std::unique_ptr<testing::PipeliningAttack> attack;
  std::uint64_t growth = 0;
  std::uint64_t reopened = 0;
  const auto measured = testing::measure_side_by_side(
      3, 20, 3s,
      [&] {
        testing::start_memory_watch();
        attack = std::make_unique<testing::PipeliningAttack>(server.port(), strangers, connections_each, preflight);
        ASSERT_TRUE(attack->wait_until_under_way(60s));
      },
      [&] {
        reopened += attack->reopened();
        attack.reset();
        growth = std::max(growth, testing::stop_memory_watch());
      },
      paired_request);
  std::cout << "[ figures  ] the paired station beside " << strangers.size() << " x " << connections_each
            << " connections that never read: "
            << measured.loaded.summary() << "; alone: " << measured.quiet.summary() << "; memory growth "
            << (growth >> 10) << " KiB; stranger connections shed and opened again: " << reopened << "\n";
  EXPECT_LT(measured.loaded.percentile(50), testing::allowed_beside(measured.quiet.percentile(50), 10, 1s));
  EXPECT_LT(measured.loaded.percentile(99), testing::allowed_beside(measured.quiet.percentile(99)));
  EXPECT_LT(growth, 64ull << 20);
  EXPECT_FALSE(kept_alive.closed_by_peer(10ms));
  // Each stranger was held to its share of the connections: the rest were shed (and came back).
  EXPECT_GT(reopened, 0U);
}

TEST_F(LanServerFrame, ATakenPortLeavesTheProgramWithoutTheServer) {
  testing::ScopedEnv port("QUILLON_LAN_PORT", std::to_string(server.port()));
  EXPECT_EQ(start_lan_server(station.app()), nullptr);
  expect_still_serving();
  testing::ScopedEnv bad("QUILLON_LAN_PORT", "88x");
  EXPECT_THROW(lan_port_from_environment(), Error);
  testing::ScopedEnv unset("QUILLON_LAN_PORT", std::nullopt);
  EXPECT_EQ(lan_port_from_environment(), 8866);
}

}  // namespace
}  // namespace quillon
