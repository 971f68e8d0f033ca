#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_support.hpp"
#include "core/com/server/extract.hpp"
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
  if (!client.receive(testing::scaled(60s), "\r\n\r\n").starts_with("HTTP/1.1 100")) return false;
  return client.send(body);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Any peer may send "/connect" a station's state of up to two mebibytes: a first pairing carries
// every booking waiting at reception. Past that it is refused, however it is framed or coded, and
// the doctor's log says so (once a minute for an address, then how many more).
TEST_F(LanServerFrame, AnyPeerMaySendAStationsStateUpToTheLimitAndRefusalsForSizeAreLogged) {
  pair("127.0.0.2");
  const std::string near_limit = testing::station_state("127.0.0.3", 0, 2'000'000);
  const std::string over_limit = testing::station_state("127.0.0.3", 0, 2'100'000);
  // The status of a stranger's "/connect" whose header block ends with `framing`, sent as it is.
  const auto raw_connect = [&](const std::string& framing) {
    testing::RawClient raw(server.port(), "127.0.0.3");
    raw.send("POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n" + framing);
    return static_cast<long>(raw.status(testing::scaled(30s)).value_or(0));
  };
  struct Case {
    std::string name;
    std::function<long()> send;
    long status;
  };
  const std::vector<Case> cases = {
      {"the paired station, a large state",
       [&] { return post_json("/connect", testing::station_state("127.0.0.2", 0, 2'000'000), "127.0.0.2").status; }, 200},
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
  // One line a minute for the address, and the count of the others once the log closes.
  EXPECT_EQ(occurrences(log, "[WARN] A pairing request from 127.0.0.3 was refused (413)"), 1U) << log;
  EXPECT_EQ(occurrences(log, "A pairing request from"), 1U) << log;
  EXPECT_EQ(occurrences(log, "[WARN] 127.0.0.3: 3 more refused pairing requests (413) were left out of the log"), 1U)
      << log;
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
}

// A station pairing for the first time with two hundred bookings waiting is paired while four
// strangers each hold a body in flight: one body at a time per address, within a budget for them
// all, leaves it room. A stranger's second body meanwhile is turned away (and logged).
TEST_F(LanServerFrame, AFirstPairingWithTwoHundredWaitingBookingsPairsWhileStrangersHoldBodies) {
  const std::string first_day = testing::station_state("127.0.0.5", 200);
  ASSERT_GT(first_day.size(), 180'000U);
  std::vector<std::unique_ptr<testing::RawClient>> held;
  for (const char* from : {"127.0.0.81", "127.0.0.82", "127.0.0.83", "127.0.0.84"}) {
    held.push_back(std::make_unique<testing::RawClient>(server.port(), from));
    ASSERT_TRUE(hold_connect_body(*held.back(), 2'097'152, std::string(2'000'000, ' '))) << from;
  }
  testing::LanReply second;
  testing::LanReply paired;
  const std::string log = logged_during([&] {
    second = post_json("/connect", testing::station_state("127.0.0.81"), "127.0.0.81");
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

// A station pairing for the first time may carry as many bookings as fit the largest body, plain or
// coded: what it builds of them is within what a body of its size may build.
TEST_F(LanServerFrame, AFirstPairingMayCarryBookingsUpToTheLargestBody) {
  // As many as fit: the bookings' texts grow with their numbers.
  std::size_t bookings = (lan::kJsonBodyLimit - testing::station_state("127.0.0.5").size()) / (testing::waiting_booking(99999).size() + 1);
  std::size_t size = testing::station_state("127.0.0.5", bookings).size();
  while (size + testing::waiting_booking(bookings).size() + 1 <= lan::kJsonBodyLimit) size += testing::waiting_booking(bookings++).size() + 1;
  const std::string full_day = testing::station_state("127.0.0.5", bookings);
  ASSERT_LE(full_day.size(), lan::kJsonBodyLimit);
  ASSERT_GT(full_day.size() + testing::waiting_booking(bookings).size(), lan::kJsonBodyLimit);
  for (const auto& [coding, body] : std::vector<std::pair<std::string, std::string>>{
           {"identity", full_day}, {"zstd", testing::zstd_bytes(full_day)}}) {
    pair("");
    const auto reply =
        post_json("/connect", body, "127.0.0.5", {"Content-Type: application/json", "Content-Encoding: " + coding});
    EXPECT_EQ(reply.status, 200) << coding << ": " << reply.body.substr(0, 200);
    const auto appointments = station.payloads(station.events(), "set-pending-appointments-event");
    ASSERT_EQ(appointments.size(), 1U) << coding;
    EXPECT_EQ(nlohmann::json::parse(appointments.front()).size(), bookings) << coding;
  }
}

// Bodies of peers other than the paired station share one small budget: nine strangers holding two
// mebibytes each pass it and one is turned away (503, logged), while the paired station's large
// body, which never draws on it, is read.
TEST_F(LanServerFrame, StrangersShareOneBudgetForTheirBodiesAndThePairedStationKeepsItsOwn) {
  pair("127.0.0.2");
  std::vector<std::unique_ptr<testing::RawClient>> held;
  std::size_t turned_away = 0;
  testing::LanReply paired;
  const std::string log = logged_during([&] {
    for (int i = 0; i < 9; ++i) {
      held.push_back(std::make_unique<testing::RawClient>(server.port(), ("127.0.0." + std::to_string(81 + i)).c_str()));
      ASSERT_TRUE(hold_connect_body(*held.back(), 2'097'152, std::string(2'000'000, ' ')));
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(60s);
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
  EXPECT_EQ(post_json("/connect", testing::station_state("127.0.0.81"), "127.0.0.81").status, 503);
  EXPECT_EQ(post_json("/connect", testing::station_state("127.0.0.85"), "127.0.0.85").status, 400);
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
      const auto reply = kept_alive.next_reply(testing::scaled(60s));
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
        ASSERT_TRUE(attack->wait_until_under_way(testing::scaled(60s)));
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

// A station's state of `size` bytes whose bookings are all empty ({}), naming `account` last: a
// body a stranger makes to cost the most for what it sends.
std::string empty_bookings_state(const std::string& account, std::size_t size) {
  const std::string tail = R"(],"accountId":")" + account + R"("})";
  std::string body = R"({"version":"v3.1.0","ip":"127.0.0.90","pendingAppointments":[{})";
  body.reserve(size);
  while (body.size() + 3 + tail.size() <= size) body += ",{}";
  return body + tail;
}

// A station's state of `size` bytes whose bookings are as small as a booking can be (the array
// form), naming no clinic.
std::string small_bookings_state(std::size_t size) {
  const std::string booking =
      R"(["b",["p","","H","","","","","","",0,0,0,0,0,"","","","","","","","","",[],[],[],[],null],0,0,0,0,0,0,0])";
  std::string body = R"({"version":"v3.1.0","ip":"127.0.0.90","pendingAppointments":[)" + booking;
  body.reserve(size);
  while (body.size() + booking.size() + 3 <= size) body += "," + booking;
  return body + "]}";
}

// `size` bytes of a list of zeros.
std::string small_values(std::size_t size) {
  std::string body = "[0";
  body.reserve(size);
  while (body.size() + 3 <= size) body += ",0";
  return body + "]";
}

// Requests made at once, each from its own thread; their replies in the same order.
std::vector<testing::LanReply> all_at_once(std::uint16_t port, const std::vector<LanRequest>& requests) {
  std::vector<testing::LanReply> replies(requests.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    threads.emplace_back([&, i] { replies[i] = testing::lan_request(port, requests[i]); });
  }
  for (auto& thread : threads) thread.join();
  return replies;
}

// Asks for the active session as the paired station, over and over, until it is dropped; every
// request must be answered.
class PairedStationAsking {
 public:
  explicit PairedStationAsking(std::uint16_t port)
      : asking_([this, port] {
          while (!done_) {
            const auto reply = testing::lan_request(port, {"GET", "/active-session", {}, std::nullopt, "127.0.0.2"});
            (reply.status == 200 ? answered_ : unanswered_)++;
          }
        }) {}
  ~PairedStationAsking() { stop(); }
  void stop() {
    done_ = true;
    if (asking_.joinable()) asking_.join();
  }
  int answered() const { return answered_; }
  int unanswered() const { return unanswered_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> unanswered_{0};
  std::thread asking_;
};

// What a stranger's "/connect" body makes the server hold is in proportion to the body, and what
// all of them make within their budget, however they are shaped, coded and sent: never a tree of a
// body's values, a list of its empty bookings, or a body for each request of one address. The
// paired station is answered throughout.
TEST_F(LanServerFrame, StrangersBodiesCostMemoryInProportionToTheirSize) {
  pair("127.0.0.2");
  constexpr std::size_t kLargest = lan::kJsonBodyLimit;
  // A few times one body (as received, checked, refused) and the strangers' budget.
  constexpr std::uint64_t kBound = 6 * kLargest + (16u << 20);
  const std::string json = "Content-Type: application/json";
  const std::string another_clinic = empty_bookings_state("another-clinic", kLargest);
  const std::string coded = testing::zstd_bytes(another_clinic);
  ASSERT_LT(coded.size(), 1024U);
  struct Case {
    std::string name;
    std::vector<LanRequest> requests;
    std::function<void(const testing::LanReply&)> check;
  };
  // Refused as unreadable, with the reader's text, or turned away for want of room.
  const auto refused = [](std::string text, bool or_busy) {
    return [text, or_busy](const testing::LanReply& reply) {
      if (or_busy && reply.status == 503) {
        EXPECT_EQ(reply.header("retry-after"), "1");
        return;
      }
      EXPECT_EQ(reply.status, 400) << reply.failure;
      EXPECT_EQ(reply.body.rfind("Json deserialize error: " + text, 0), 0U) << reply.body.substr(0, 200);
    };
  };
  const std::string no_id = "missing field `id` at line 1 column ";
  std::vector<Case> cases = {
      {"2 MiB of small values", {LanRequest{"POST", "/connect", {json}, small_values(kLargest), "127.0.0.90"}},
       refused("invalid type: integer `0`, expected a string", false)},
      {"2 MiB of empty bookings naming another clinic last",
       {LanRequest{"POST", "/connect", {json}, another_clinic, "127.0.0.90"}}, refused(no_id, false)},
      {"2 MiB of the smallest bookings, naming no clinic",
       {LanRequest{"POST", "/connect", {json}, small_bookings_state(kLargest), "127.0.0.90"}},
       refused("missing field `accountId`", false)},
      {"32 at once from one address", {}, refused(no_id, true)},
      {"32 coded bodies from 8 addresses", {}, refused(no_id, true)},
  };
  for (int i = 0; i < 32; ++i) {
    cases[3].requests.push_back({"POST", "/connect", {json}, another_clinic, "127.0.0.91"});
    cases[4].requests.push_back({"POST", "/connect", {json, "Content-Encoding: zstd"}, coded,
                                 "127.0.0." + std::to_string(100 + i % 8)});
  }
  for (const Case& c : cases) {
    std::vector<testing::LanReply> replies;
    PairedStationAsking paired_station(server.port());
    const std::uint64_t growth =
        testing::memory_growth_during([&] { replies = all_at_once(server.port(), c.requests); });
    paired_station.stop();
    std::cout << "[ figures  ] " << c.name << ": memory growth " << (growth >> 10) << " KiB\n";
    EXPECT_LT(growth, kBound) << c.name << ": " << (growth >> 20) << " MiB";
    for (const auto& reply : replies) c.check(reply);
    EXPECT_GT(paired_station.answered(), 0) << c.name;
    EXPECT_EQ(paired_station.unanswered(), 0) << c.name;
  }
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
  EXPECT_TRUE(station.payloads(station.events(std::chrono::milliseconds(50)), "set-pending-appointments-event").empty());
}

// An address's one body is let go before its answer is written, however it ends: a station that
// sends its next body as soon as it has the answer, even on the same connection behind the first,
// finds its address free.
TEST_F(LanServerFrame, AStrangersNextBodyAfterItsAnswerFindsItsAddressFree) {
  pair("127.0.0.2");
  const std::string body = testing::station_state("127.0.0.93");
  const std::string head = "POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n";
  const std::string request = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string coded = testing::gzip_bytes(testing::station_state("127.0.0.93", 0, 2'100'000));
  struct Case {
    std::string name;
    std::string first;
    int status;
  };
  // Each refused: another station is paired, or the body is too large as declared, as framed
  // (refused by the connection as it reads) or once decoded (by the route).
  const std::vector<Case> cases = {
      {"read whole", request, 400},
      {"a length declared over the limit", head + "Content-Length: 2097153\r\n\r\n", 413},
      {"a chunk past the limit", head + "Transfer-Encoding: chunked\r\n\r\n200001\r\n", 413},
      {"a coded body that decodes past the limit",
       head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded, 413},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 50; ++round) {
      {
        testing::RawClient first(server.port(), "127.0.0.93");
        ASSERT_TRUE(first.send(c.first));
        ASSERT_EQ(first.status(testing::scaled(10s)), c.status) << c.name << ", round " << round;
      }
      testing::RawClient next(server.port(), "127.0.0.93");
      ASSERT_TRUE(next.send(request));
      ASSERT_EQ(next.status(testing::scaled(10s)), 400) << "after " << c.name << ", round " << round;
    }
  }
  for (int round = 0; round < 50; ++round) {
    testing::RawClient pipelined(server.port(), "127.0.0.93");
    ASSERT_TRUE(pipelined.send(request + request));
    for (int i = 0; i < 2; ++i) {
      const auto reply = pipelined.next_reply(testing::scaled(10s));
      ASSERT_TRUE(reply) << round;
      EXPECT_TRUE(reply->starts_with("HTTP/1.1 400")) << round << ": " << reply->substr(0, 80);
    }
  }
}

// Every refusal for want of room says when to come back: the address's one body in flight, and
// the strangers' budget, spent at a body's first bytes or while its coding is undone, whichever
// body is turned away for it (the newcomer, or a held body whose place it took).
TEST_F(LanServerFrame, RefusalsForWantOfRoomSayWhenToComeBack) {
  pair("127.0.0.2");
  std::vector<std::unique_ptr<testing::RawClient>> held;
  const auto hold_from = [&](const std::string& from) {
    held.push_back(std::make_unique<testing::RawClient>(server.port(), from.c_str()));
    return hold_connect_body(*held.back(), lan::kJsonBodyLimit, std::string(2'000'000, ' '));
  };
  struct Refusal {
    long status = 0;
    bool comes_back_in_a_second = false;
    bool cors = false;
  };
  // The reply of a held body turned away since the last look, if any.
  std::vector<std::string> received(18);
  const auto held_turned_away = [&]() -> std::optional<Refusal> {
    for (std::size_t i = 0; i < held.size(); ++i) {
      received[i] += held[i]->receive(10ms, "\r\n\r\n");
      if (received[i].starts_with("HTTP/1.1 503")) {
        const std::string head = std::exchange(received[i], "");
        return Refusal{503, head.find("\r\nRetry-After: 1\r\n") != std::string::npos,
                       head.find("\r\nAccess-Control-Allow-Origin: *\r\n") != std::string::npos};
      }
    }
    return std::nullopt;
  };
  const auto refused_for_room = [&](const std::string& body, const std::vector<std::string>& headers) {
    std::optional<Refusal> refusal;
    testing::eventually([&] {
      const auto reply = post_json("/connect", body, "127.0.0.89", headers);
      if (reply.status == 503) {
        refusal = Refusal{503, reply.header("retry-after") == "1", reply.header("access-control-allow-origin") == "*"};
      } else {
        testing::eventually([&] { return (refusal = held_turned_away()).has_value(); }, 1s);
      }
      return refusal.has_value();
    });
    return refusal.value_or(Refusal{});
  };
  ASSERT_TRUE(hold_from("127.0.0.81"));
  const auto busy = post_json("/connect", testing::station_state("127.0.0.81"), "127.0.0.81");
  const Refusal busy_address{busy.status, busy.header("retry-after") == "1",
                             busy.header("access-control-allow-origin") == "*"};
  // The budget has room for eight of the largest bodies: seven leave too little to decode one.
  for (int i = 82; i < 88; ++i) ASSERT_TRUE(hold_from("127.0.0." + std::to_string(i))) << i;
  const auto spent_decoding =
      refused_for_room(testing::zstd_bytes(empty_bookings_state("another-clinic", lan::kJsonBodyLimit)),
                       {"Content-Type: application/json", "Content-Encoding: zstd"});
  // Two more, in case the coded body took a held one's place.
  for (int i = 88; i < 90; ++i) ASSERT_TRUE(hold_from("127.0.0." + std::to_string(i))) << i;
  const auto spent_at_first_bytes =
      refused_for_room(R"({"accountId":"another-clinic"})", {"Content-Type: application/json"});
  for (const auto& [name, refusal] : {std::pair{"the address's body in flight", busy_address},
                                      std::pair{"the budget, at a body's first bytes", spent_at_first_bytes},
                                      std::pair{"the budget, undoing a body's coding", spent_decoding}}) {
    EXPECT_EQ(refusal.status, 503) << name;
    EXPECT_TRUE(refusal.comes_back_in_a_second) << name;
    EXPECT_TRUE(refusal.cors) << name;
  }
  held.clear();
  EXPECT_TRUE(testing::eventually(
      [&] { return post_json("/connect", R"({"accountId":"another-clinic"})", "127.0.0.89").status == 400; }));
}

// Thousands of refused pairings from a few addresses leave at most one line a minute for each, and
// the count of those left out; the log file stays within its size all along.
TEST_F(LanServerFrame, ThousandsOfRefusedPairingsLeaveAFewLinesAndTheirCount) {
  pair("127.0.0.2");
  const std::vector<std::string> addresses = {"127.0.0.3", "127.0.0.4", "127.0.0.6"};
  constexpr int kEach = 1000;
  testing::TempDir logs;
  const auto log_file = logs / "logs.log";
  const auto started = std::chrono::steady_clock::now();
  std::uintmax_t largest = 0;
  std::string during;
  logging::open_targets(logs.path().string(), "Tellaro Quillon");
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < kEach * static_cast<int>(addresses.size()); ++i) {
    testing::RawClient raw(server.port(), addresses[i % addresses.size()].c_str());
    raw.send("POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
             "Content-Length: 3145728\r\n\r\n");
    EXPECT_EQ(raw.status(testing::scaled(30s)).value_or(0), 413);
    if (i % 100 == 0) largest = std::max(largest, std::filesystem::file_size(log_file));
  }
  during = testing::read_text_file(log_file);
  logging::close_targets();
  ::testing::internal::GetCapturedStdout();
  const std::string log = testing::read_text_file(log_file);
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started);

  // Every refusal is a line or counted in one: its address's, or the one of all peers' lines past
  // what the log takes of them in a minute.
  const auto counted_by = [&](const std::string& count_line) {
    int counted = 0;
    const std::regex pattern(count_line);
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) counted += std::stoi((*it)[1]);
    return counted;
  };
  int accounted = counted_by("\\[WARN\\] ([0-9]+) more lines of peers were left out of the log");
  for (const std::string& address : addresses) {
    const auto written = static_cast<int>(occurrences(log, "A pairing request from " + address + " was refused (413)"));
    EXPECT_LE(written, 1 + minutes.count()) << address;
    accounted += written + counted_by("\\[WARN\\] " + std::regex_replace(address, std::regex("\\."), "\\.") +
                                      ": ([0-9]+) more refused pairing requests \\(413\\) were left out of the log");
  }
  EXPECT_GE(occurrences(log, "A pairing request from "), 1U) << log;
  EXPECT_EQ(accounted, kEach * static_cast<int>(addresses.size())) << log;
  EXPECT_LE(occurrences(during, "\n"), 2 * addresses.size() * (1 + minutes.count())) << during;
  EXPECT_LE(largest, logging::kMaxLogFileSize);
  EXPECT_LE(log.size(), logging::kMaxLogFileSize);
}

// The work of a request reaches the application, which goes once the server has gone: the server's
// end waits for the work under way (here held by a database that another writer keeps busy).
TEST(LanServerEnd, WaitsForTheWorkUnderWayBeforeTheApplicationGoes) {
  auto station = std::make_unique<testing::LinkStation>();
  station->link_to("127.0.0.2");
  auto server = std::make_unique<LanServer>(station->app());
  server->start(0);
  db::Connection writer(station->paths().database_file_path);
  writer.exec("BEGIN IMMEDIATE");
  std::thread sending([port = server->port()] {
    testing::lan_request(port, {"POST", "/open-visit/new", {"Content-Type: application/json"},
                                testing::appointment_json("b1", "p1"), "127.0.0.2"});
  });
  std::this_thread::sleep_for(testing::scaled(300ms));
  std::thread releasing([&writer] {
    std::this_thread::sleep_for(500ms);
    writer.exec("COMMIT");
  });
  server.reset();
  // Nothing of the request may reach the station once it is gone (the sanitizer would say so).
  station.reset();
  releasing.join();
  sending.join();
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
