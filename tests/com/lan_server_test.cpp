#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atoms/base/services.hpp"
#include "com/lan_support.hpp"
#include "support/memory.hpp"
#include "support/raw_client.hpp"
#include "utils/log.hpp"

// The frame shared by the LAN routes: peer pinning, routing, CORS, body reading and codings.
namespace quillon {
namespace {

using testing::LanFixture;
using testing::LanRequest;
using namespace std::chrono_literals;

class LanServerFrame : public LanFixture {};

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

// What a peer that is not the paired station may send to "/connect": a station's state, not the
// two mebibytes the paired station may send.
TEST_F(LanServerFrame, StrangersMaySendOnlyWhatAStationsStateNeeds) {
  pair("127.0.0.2");
  const std::string account = testing::default_account_id();
  const auto state = [&](const std::string& ip, std::size_t padding) {
    return R"({"version":"v3.1.0","accountId":")" + account + R"(","ip":")" + ip + R"(","pendingAppointments":[])" +
           std::string(padding, ' ') + "}";
  };
  struct Case {
    std::string name;
    std::string from;
    std::size_t padding;
    long status;
  };
  const std::vector<Case> cases = {
      {"the paired station, a large state", "127.0.0.2", 1'000'000, 200},
      {"a stranger, a state under its cap", "127.0.0.3", 60'000, 400},  // refused only as a stranger
      {"a stranger, a state over its cap", "127.0.0.3", 70'000, 413},
  };
  for (const auto& c : cases) {
    const auto reply = post_json("/connect", state(c.from, c.padding), c.from);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.substr(0, 80);
  }
  // A declared length over the cap is refused before any of the body is sent, and a coded
  // body counts as decoded too.
  testing::RawClient declared(server.port(), "127.0.0.3");
  declared.send("POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
                "Content-Length: 2000000\r\n\r\n");
  EXPECT_EQ(declared.status(2s), 413);
  const auto coded = post_json("/connect", testing::gzip_bytes(state("127.0.0.3", 70'000)), "127.0.0.3",
                               {"Content-Type: application/json", "Content-Encoding: gzip"});
  EXPECT_EQ(coded.status, 413) << coded.body;
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
}

// Four strangers hold 64 connections each mid-body, every one just under what it may send: the
// server holds little for them, and the paired station is still answered at once.
TEST_F(LanServerFrame, HeldBodiesOfStrangersCostLittleAndNeverStarveThePairedStation) {
  pair("127.0.0.2");
  const std::string head =
      "POST /connect HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n";
  // As many raw bytes as a stranger may send, and a small gzip body that decodes to nearly two
  // mebibytes: neither ever ends.
  const std::string raw = head + "\r\n" + std::string(65'000, ' ');
  const std::string coded =
      head + "Content-Encoding: gzip\r\n\r\n" + testing::gzip_bytes("[" + std::string(2'000'000, ' '));
  std::vector<std::unique_ptr<testing::RawClient>> held;
  std::vector<std::chrono::steady_clock::duration> answers;
  const auto growth = testing::memory_growth_during([&] {
    for (const char* from : {"127.0.0.81", "127.0.0.82", "127.0.0.83", "127.0.0.84"}) {
      for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<testing::RawClient>(server.port(), from));
        ASSERT_TRUE(held.back()->send(i % 2 == 0 ? raw : coded)) << from << " " << i;
      }
    }
    std::this_thread::sleep_for(500ms);
    for (int round = 0; round < 5; ++round) {
      const auto started = std::chrono::steady_clock::now();
      const auto reply = get("/active-session", "127.0.0.2");
      answers.push_back(std::chrono::steady_clock::now() - started);
      EXPECT_EQ(reply.status, 200) << round << ": " << reply.failure;
    }
  });
  EXPECT_LT(growth, 64ull << 20);
  for (const auto& took : answers) EXPECT_LT(took, 1s);
  // At the cap the paired station's connection took the place of a held body.
  const auto closed = [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t i = from; i < to; ++i) count += held[i]->closed_by_peer(5ms) ? 1 : 0;
    return count;
  };
  const std::size_t shed = closed(0, held.size());
  EXPECT_GE(shed, 1U);
  EXPECT_LE(shed, answers.size());
  // A stranger at its own cap makes room among its own connections, mid-body ones included.
  const std::size_t shed_of_84 = closed(192, held.size());
  testing::RawClient one_more(server.port(), "127.0.0.84");
  EXPECT_TRUE(one_more.send(raw));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(closed(192, held.size()), shed_of_84 + 1);
  EXPECT_EQ(get_secretary_ip(station.pool()), "127.0.0.2");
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
