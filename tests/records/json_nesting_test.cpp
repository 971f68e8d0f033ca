#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/lan_support.hpp"
#include "core/com/server/extract.hpp"
#include "handlers/command_server.hpp"
#include "support/memory.hpp"
#include "utils/json/nesting.hpp"

// JSON from outside nests at most json::kMaxNesting levels: deeper text is refused before a
// parser builds anything for it, on both servers.
namespace quillon {
namespace {

constexpr std::size_t kLimit = json::kMaxNesting;

// `depth` levels in all: an object whose "pad" member holds depth - 1 nested arrays.
std::string padded_object(const std::string& members, std::size_t depth) {
  return "{" + members + R"("pad":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(JsonNesting, IsCountedOutsideStringsWhereverTheTextGoes) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<json::TextPosition> refused_at;  // the bracket one level too deep
  };
  std::string alternating;
  std::string closing;
  for (std::size_t i = 0; i < kLimit / 2; ++i) {
    alternating += R"([{"a":)";
    closing += "}]";
  }
  const std::vector<Case> cases = {
      {"arrays at the limit", std::string(kLimit, '[') + std::string(kLimit, ']'), std::nullopt},
      {"arrays past it", std::string(kLimit + 1, '[') + std::string(kLimit + 1, ']'), json::TextPosition{1, kLimit + 1}},
      {"objects past it", [] {
         std::string text;
         for (std::size_t i = 0; i <= kLimit; ++i) text += R"({"a":)";
         return text + "1" + std::string(kLimit + 1, '}');
       }(), json::TextPosition{1, 5 * kLimit + 1}},
      {"arrays and objects in turn, at the limit", alternating + "1" + closing, std::nullopt},
      {"one more level of them", alternating + "[1]", json::TextPosition{1, alternating.size() + 1}},
      {"brackets inside a string", "[\"" + std::string(2 * kLimit, '[') + "\"]", std::nullopt},
      {"an escaped quotation mark keeps the string open", "[\"\\\"" + std::string(2 * kLimit, '{') + "\"]", std::nullopt},
      {"an escaped backslash ends it", "[\"\\\\\"" + std::string(kLimit, '['), json::TextPosition{1, 5 + kLimit}},
      {"on a later line", "\n\r\n" + std::string(kLimit + 1, '['), json::TextPosition{3, kLimit + 1}},
      {"levels closed before are not counted", std::string(kLimit, '[') + std::string(kLimit, ']') + "," +
                                                   std::string(kLimit, '['), std::nullopt},
      {"closing brackets first do not make room", std::string(kLimit, ']') + std::string(kLimit + 1, '['),
       json::TextPosition{1, 2 * kLimit + 1}},
      {"thirty mebibytes of brackets", std::string(30u << 20, '['), json::TextPosition{1, kLimit + 1}},
  };
  for (const Case& c : cases) {
    const auto found = json::nesting_past_limit(c.text);
    ASSERT_EQ(found.has_value(), c.refused_at.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->line, c.refused_at->line) << c.name;
    EXPECT_EQ(found->column, c.refused_at->column) << c.name;
  }
}

// Command arguments and LAN bodies go through different parsers; both stop at the same level,
// and say where.
TEST(JsonNesting, BothParsersStopAtTheSameLevel) {
  for (const std::size_t depth : {kLimit - 1, kLimit, kLimit + 1}) {
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    if (depth <= kLimit) {
      EXPECT_NO_THROW(json::parse_bounded(text)) << depth;
      EXPECT_NO_THROW(json::check_text(text)) << depth;
      continue;
    }
    try {
      json::parse_bounded("\n" + text);
      ADD_FAILURE() << depth;
    } catch (const nlohmann::json::parse_error& error) {
      EXPECT_STREQ(error.what(),
                   "[json.exception.parse_error.101] parse error at line 2, column 257: syntax error while parsing "
                   "value - nesting deeper than 256 levels");
      EXPECT_EQ(error.byte, kLimit + 2);
    }
    try {
      json::check_text("\n" + text);
      ADD_FAILURE() << depth;
    } catch (const json::ReadError& error) {
      EXPECT_STREQ(error.what(), "recursion limit exceeded at line 2 column 257");
    }
  }
  // Other faults keep their own texts.
  EXPECT_THROW(json::parse_bounded("[1,]"), nlohmann::json::parse_error);
  EXPECT_EQ(json::parse_bounded(R"({"a":["[[[",{"b":null}]})")["a"][1]["b"], nullptr);
}

// What the servers may hold while they refuse a body: the body itself a few times over (as sent,
// as received, as handed on), never a tree of its levels.
constexpr std::uint64_t kGrowthPerBodyByte = 6;
constexpr std::uint64_t kGrowthFloor = 16u << 20;

struct DepthCase {
  std::string name;
  std::string body;
  int status;
  std::string coding = "";  // the body's Content-Encoding, if any
};

// From the limit's two sides to the attacks that were seen: a million levels, 30 MiB of brackets.
std::vector<DepthCase> depth_cases(const std::string& members) {
  return {
      {"255 levels", padded_object(members, kLimit - 1), 200},
      {"256 levels", padded_object(members, kLimit), 200},
      {"257 levels", padded_object(members, kLimit + 1), 400},
      {"100,000 levels", padded_object(members, 100'000), 400},
      {"1,000,000 levels", padded_object(members, 1'000'000), 400},
  };
}

template <typename Send>
void expect_refused_within_memory(const DepthCase& c, Send send) {
  int status = 0;
  const std::uint64_t growth = testing::memory_growth_during([&] { status = send(c.body); });
  EXPECT_EQ(status, c.status) << c.name;
  EXPECT_LT(growth, kGrowthPerBodyByte * c.body.size() + kGrowthFloor)
      << c.name << ": " << (growth >> 20) << " MiB held for a body of " << (c.body.size() >> 20) << " MiB";
}

TEST(JsonNesting, CommandArgumentsPastTheLimitAreRefusedBeforeTheyGrow) {
  testing::CommandServer server;
  std::vector<DepthCase> cases = depth_cases("");
  cases.push_back({"30 MiB of brackets", std::string(30u << 20, '['), 400});
  for (const DepthCase& c : cases) {
    expect_refused_within_memory(c, [&](const std::string& body) {
      const auto reply = server.call("get_settings", body, 120);
      if (c.status == 400) {
        EXPECT_EQ(nlohmann::json::parse(reply.body).get<std::string>().rfind("Invalid JSON body: ", 0), 0U) << c.name;
        EXPECT_NE(reply.body.find("nesting deeper than 256 levels"), std::string::npos) << c.name;
      }
      return reply.status;
    });
  }
  // Plugin commands take their arguments the same way.
  const auto plugin = server.call("plugin%3Aapp%7Cversion", padded_object("", kLimit + 1));
  EXPECT_EQ(plugin.status, 400) << plugin.body;
  EXPECT_NE(plugin.body.find("nesting deeper than 256 levels"), std::string::npos) << plugin.body;
}

class JsonNestingLan : public testing::LanFixture {};

TEST_F(JsonNestingLan, BodiesPastTheLimitAreRefusedBeforeTheyGrow) {
  pair();
  std::vector<DepthCase> cases = depth_cases(R"("message":"hello",)");
  cases.push_back({"the largest body read, all brackets", std::string(lan::kJsonBodyLimit, '['), 400});
  // Larger than any body the server reads (sent compressed, as a station could): refused for its
  // size as it is decoded, before its levels count.
  cases.push_back({"30 MiB of brackets", testing::zstd_bomb("", '[', 30u << 20, ""), 413, "zstd"});
  for (const DepthCase& c : cases) {
    expect_refused_within_memory(c, [&](const std::string& body) {
      std::vector<std::string> headers = {"Content-Type: application/json"};
      if (!c.coding.empty()) headers.push_back("Content-Encoding: " + c.coding);
      const auto reply = post_json("/message", body, "127.0.0.2", headers);
      if (c.status == 400) {
        EXPECT_EQ(reply.body.rfind("Json deserialize error: recursion limit exceeded at line 1 column ", 0), 0U)
            << c.name << ": " << reply.body.substr(0, 200);
        EXPECT_EQ(reply.header("content-type").rfind("text/plain", 0), 0U) << c.name;
      }
      return static_cast<int>(reply.status);
    });
  }
  // The two bodies within the limit were read as messages.
  EXPECT_EQ(station.payloads(station.events(std::chrono::milliseconds(50)), "message-received-event").size(), 2U);
  expect_still_serving();
}

}  // namespace
}  // namespace quillon
