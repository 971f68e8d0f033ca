#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "com/lan_support.hpp"
#include "platform/http/server.hpp"
#include "support/raw_client.hpp"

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

}  // namespace
}  // namespace quillon::platform::http
