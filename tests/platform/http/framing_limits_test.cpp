#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "com/lan_support.hpp"
#include "core/state/app_state.hpp"
#include "platform/http/server.hpp"
#include "platform/interface_server.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"

// Chunk lines and trailers are framing, not body: they are bounded by what a connection buffers,
// and one past it is refused with a reply like every other request over a limit.
namespace quillon::platform::http {
namespace {

using namespace std::chrono_literals;
using quillon::testing::RawClient;

struct FramingCase {
  std::string name;
  std::string chunked_body;  // after the header block
  int status;
};

std::string trailer_fields(std::size_t count, std::size_t value_size) {
  std::string fields;
  for (std::size_t i = 0; i < count; ++i) fields += "X-T" + std::to_string(i) + ": " + std::string(value_size, 't') + "\r\n";
  return fields;
}

// A 60 KB chunk extension or trailer was closed without a reply; small ones are read as usual.
std::vector<FramingCase> framing_cases(const std::string& body) {
  const std::string size = fmt::format("{:x}", body.size());
  const std::string big(60 * 1000, 'e');
  return {
      {"a chunk extension", size + ";station=reception\r\n" + body + "\r\n0\r\n\r\n", 200},
      {"a trailer", size + "\r\n" + body + "\r\n0\r\n" + trailer_fields(1, 10) + "\r\n", 200},
      {"an extension of 60 KB", size + ";x=" + big + "\r\n" + body + "\r\n0\r\n\r\n", 413},
      {"an extension of 60 KB on the last chunk", size + "\r\n" + body + "\r\n0;x=" + big + "\r\n\r\n", 413},
      {"a trailer field of 60 KB", size + "\r\n" + body + "\r\n0\r\nX-Big: " + big + "\r\n\r\n", 413},
      {"600 trailer fields of 100 bytes", size + "\r\n" + body + "\r\n0\r\n" + trailer_fields(600, 100) + "\r\n", 413},
  };
}

void expect_framing_answered(std::uint16_t port, const std::string& head, const std::vector<FramingCase>& cases,
                             const char* from = nullptr) {
  for (const FramingCase& c : cases) {
    RawClient raw(port, from);
    raw.send(head + "Transfer-Encoding: chunked\r\n\r\n" + c.chunked_body);
    const std::string reply = raw.receive(30s, "\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << reply.substr(0, 200);
    if (c.status == 413) {
      EXPECT_NE(raw.receive(5s, "Payload too large").find("Payload too large"), std::string::npos) << c.name;
    }
  }
}

TEST(ChunkFraming, PastItsLimitIsRefusedWithAReply) {
  Routes routes;
  routes.add("POST", "/echo", [](Call call) {
    auto body = std::make_shared<MemorySink>();
    call.read_body(body, [body](Call call) { call.respond(text_reply(200, body->take())); });
  });
  Server server(Core::shared(), ServerOptions{}, routes.handler());
  server.start();
  expect_framing_answered(server.port(), "POST /echo HTTP/1.1\r\nHost: x\r\n", framing_cases("hello"));
}

class ChunkFramingLan : public quillon::testing::LanFixture {};

TEST_F(ChunkFramingLan, PastItsLimitIsRefusedWithAReplyOnConnectAndPairedRoutes) {
  pair();
  const std::string json = "Content-Type: application/json\r\n";
  expect_framing_answered(server.port(), "POST /message HTTP/1.1\r\nHost: x\r\n" + json,
                          framing_cases(R"({"message":"hi"})"), "127.0.0.2");
  // A stranger's /connect: refused before its body could be read.
  std::vector<FramingCase> strangers = framing_cases(R"({"ip":"127.0.0.7"})");
  std::erase_if(strangers, [](const FramingCase& c) { return c.status != 413; });
  expect_framing_answered(server.port(), "POST /connect HTTP/1.1\r\nHost: x\r\n" + json, strangers, "127.0.0.7");
  expect_still_serving();
}

// Besides Content-Length, a body is framed by the chunked transfer coding alone (in any letter
// case). Any other Transfer-Encoding was read as no body at all: the bytes after the header block,
// which its sender meant as the body, were answered as a request of their own. Such a request, one
// with two framings, and one of HTTP/1.0 with a Transfer-Encoding are refused and the connection
// ends with the reply, so the request behind them is never read.
struct TransferCodingCase {
  std::string name;
  std::string framing;  // header lines, each ended by CRLF
  std::string body;     // what follows the header block, up to the request behind
  int status;
  bool http_1_0 = false;
};

std::string chunked_body(const std::string& body) { return fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body); }

// `body` is what a request of the route takes.
std::vector<TransferCodingCase> transfer_coding_cases(const std::string& body) {
  const std::string chunked = chunked_body(body);
  const std::string length = "Content-Length: " + std::to_string(chunked.size()) + "\r\n";
  return {
      {"chunked", "Transfer-Encoding: chunked\r\n", chunked, 200},
      {"CHUNKED in capitals", "Transfer-Encoding: CHUNKED\r\n", chunked, 200},
      {"xchunked", "Transfer-Encoding: xchunked\r\n", "", 501},
      {"gzip", "Transfer-Encoding: gzip\r\n", "", 501},
      {"identity", "Transfer-Encoding: identity\r\n", "", 501},
      {"chunked, identity", "Transfer-Encoding: chunked, identity\r\n", "", 501},
      {"chunked, chunked", "Transfer-Encoding: chunked, chunked\r\n", chunked, 501},
      {"gzip, chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked, 501},
      {"gzip and chunked on two lines", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked, 501},
      {"chunked on two lines", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunked, 400},
      {"chunked, then a length", "Transfer-Encoding: chunked\r\n" + length, chunked, 400},
      {"a length, then CHUNKED", length + "Transfer-Encoding: CHUNKED\r\n", chunked, 400},
      {"gzip, then a length", "Transfer-Encoding: gzip\r\n" + length, chunked, 400},
      {"a length of 0, then xchunked", "Content-Length: 0\r\nTransfer-Encoding: xchunked\r\n", "", 400},
      {"xchunked, then a length of 0", "Transfer-Encoding: xchunked\r\nContent-Length: 0\r\n", "", 400},
      {"chunked in HTTP/1.0", "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n", chunked, 400, true},
  };
}

// Sends each case's request with `behind` after it on one connection: a body that is read is
// answered, and so is the request behind it; a refused one is answered `content_type` with its
// reason and the connection ends, with nothing answered behind it.
void expect_only_chunked_frames_a_body(std::uint16_t port, const std::string& head, const std::string& body,
                                       const std::string& behind, std::string_view content_type,
                                       const char* from = nullptr) {
  for (const TransferCodingCase& c : transfer_coding_cases(body)) {
    std::string request = head + c.framing + "\r\n" + c.body + behind;
    if (c.http_1_0) request.replace(request.find(" HTTP/1.1\r\n"), 11, " HTTP/1.0\r\n");
    RawClient raw(port, from);
    ASSERT_TRUE(raw.send(request)) << c.name;
    const auto reply = raw.next_reply(quillon::testing::scaled(10s));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << *reply;
    if (c.status < 400) {
      const auto answered_behind = raw.next_reply(quillon::testing::scaled(10s));
      ASSERT_TRUE(answered_behind) << c.name;
      EXPECT_TRUE(answered_behind->starts_with("HTTP/1.1 200")) << c.name << ": " << *answered_behind;
      continue;
    }
    EXPECT_NE(reply->find("Content-Type: " + std::string(content_type)), std::string::npos) << c.name << ": " << *reply;
    if (c.status == 501) {
      EXPECT_NE(reply->find("Transfer-Encoding not implemented"), std::string::npos) << c.name << ": " << *reply;
    }
    EXPECT_NE(reply->find("Connection: close"), std::string::npos) << c.name << ": " << *reply;
    EXPECT_TRUE(raw.closed_by_peer(quillon::testing::scaled(5s))) << c.name;
    EXPECT_EQ(raw.receive(0ms), "") << c.name << ": answered behind the refusal";
  }
}

TEST(TransferCodings, OnlyChunkedFramesABodyAndNothingBehindAnotherCodingIsAnswered) {
  std::atomic<int> hidden{0};
  Routes routes;
  routes.add("POST", "/echo", [](Call call) {
    auto body = std::make_shared<MemorySink>();
    call.read_body(body, [body](Call call) { call.respond(text_reply(200, body->take())); });
  });
  routes.add("GET", "/hidden", [&](Call call) {
    ++hidden;
    call.respond(text_reply(200, "hidden"));
  });
  Server server(Core::shared(), ServerOptions{}, routes.handler());
  server.start();
  const std::string behind = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
  expect_only_chunked_frames_a_body(server.port(), "POST /echo HTTP/1.1\r\nHost: x\r\n", "hello", behind, "text/plain");
  // Answered only behind the bodies that were read.
  EXPECT_EQ(hidden.load(), 2);
}

class TransferCodingsLan : public quillon::testing::LanFixture {};

TEST_F(TransferCodingsLan, OnlyChunkedFramesABodyAndNothingBehindAnotherCodingIsAnswered) {
  pair();
  const std::string json = "Content-Type: application/json\r\n";
  const std::string behind = "GET /discover HTTP/1.1\r\nHost: x\r\n\r\n";
  expect_only_chunked_frames_a_body(server.port(), "POST /message HTTP/1.1\r\nHost: x\r\n" + json,
                                    R"({"message":"hi"})", behind, "text/plain", "127.0.0.2");
  expect_still_serving();
}

// The interface server writes every refusal as a JSON string, which its windows read.
TEST(TransferCodingsInterface, OnlyChunkedFramesABodyAndNothingBehindAnotherCodingIsAnswered) {
  quillon::testing::TempDir dir;
  AppHandle app;
  InterfaceServer server(app, dir / "com.tellaro.quillon", {.online_services_host = "online.example.test", .port = 0});
  server.start();
  const std::string token = server.open_window("main");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  expect_only_chunked_frames_a_body(server.port(),
                                    "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host + "Authorization: Bearer " + token +
                                        "\r\nContent-Type: application/json\r\n",
                                    "{}", "GET / HTTP/1.1\r\n" + host + "\r\n", "application/json");
}

}  // namespace
}  // namespace quillon::platform::http
