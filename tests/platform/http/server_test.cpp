#include "platform/http/server.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/raw_client.hpp"
#include "support/side_by_side.hpp"

namespace quillon::platform::http {
namespace {

using namespace std::chrono_literals;
using quillon::testing::RawClient;

// Counts the body bytes a route was given.
struct CountingSink : BodySink {
  std::atomic<std::uint64_t>& count;
  explicit CountingSink(std::atomic<std::uint64_t>& c) : count(c) {}
  void write(std::string_view bytes) override { count += bytes.size(); }
  void finish() override {}
};

class HttpServerTest : public ::testing::Test {
 protected:
  void start(Limits limits = small_limits(), std::function<bool(std::string_view)> privileged_peer = {}) {
    Routes routes;
    routes.add("GET", "/hello", [](Call call) { call.respond(text_reply(200, "hello")); });
    routes.add("GET", "/big", [this](Call call) {
      ++big_replies;
      call.respond(text_reply(200, std::string(16 * 1024, 'b')));
    });
    // Held until the test lets go: a connection being handled.
    routes.add("GET", "/hold", [this](Call call) {
      std::lock_guard lock(held_mutex);
      held.push_back(std::make_shared<Call>(std::move(call)));
    });
    routes.add("POST", "/echo", [](Call call) {
      auto body = std::make_shared<MemorySink>();
      call.read_body(body, [body](Call call) { call.respond(text_reply(200, body->take())); });
    });
    // Refuses on the header block alone, as a token check does.
    routes.add("POST", "/guarded", [](Call call) { call.respond(text_reply(401, "no")); });
    routes.add("POST", "/count", [this](Call call) {
      call.read_body(std::make_shared<CountingSink>(counted), [](Call call) { call.respond(text_reply(200, "ok")); });
    });
    routes.add("GET", "/later", [](Call call) {
      std::thread([call = std::move(call)]() mutable {
        std::this_thread::sleep_for(20ms);
        call.respond(text_reply(200, "later"));
      }).detach();
    });
    routes.add("GET", "/dropped", [](Call) {});
    routes.add("GET", "/items/{id}/name", [](Call call) {
      call.respond(text_reply(200, "item " + call.request().path_parameter("id")));
    });
    routes.add("GET", "/files/*", [](Call call) { call.respond(text_reply(200, std::string(call.request().path))); });
    routes.add("GET", "/query", [](Call call) {
      call.respond(text_reply(200, call.request().query_parameter("q").value_or("(none)")));
    });
    routes.add("GET", "/peer", [](Call call) { call.respond(text_reply(200, call.request().peer_address)); });
    routes.add("GET", "/stream", [this](Call call) {
      auto stream = call.start_stream(Response{}.header("Content-Type", "text/event-stream"), 50ms, ": beat\n\n");
      if (!stream) return;
      stream->send("first\n");
      stream->on_end([this] { ++streams_ended; });
      std::lock_guard lock(streams_mutex);
      streams.push_back(stream);
    });
    ServerOptions options;
    options.limits = limits;
    options.privileged_peer = std::move(privileged_peer);
    server = std::make_unique<Server>(Core::shared(), options, routes.handler());
    server->start();
  }

  static Limits small_limits() {
    Limits limits;
    limits.request_line = 256;
    limits.header_field = 256;
    limits.header_block = 2048;
    limits.header_count = 10;
    limits.body = 1000;
    limits.header_timeout = 500ms;
    limits.body_read_timeout = 500ms;
    limits.idle_timeout = 1000ms;
    limits.connections = 8;
    limits.connections_per_peer = 8;
    limits.streams = 2;
    return limits;
  }

  httplib::Client client() {
    httplib::Client client(std::string("127.0.0.1"), server->port());
    client.set_read_timeout(5, 0);
    return client;
  }

  // Waits until `count` has not changed for `quiet` (and at most `timeout`); gives its value.
  static std::uint64_t settled(const std::atomic<std::uint64_t>& count, std::chrono::milliseconds quiet,
                               std::chrono::seconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint64_t seen = count.load();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      if (count.load() != seen) {
        seen = count.load();
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since >= quiet) {
        break;
      }
    }
    return seen;
  }

  ~HttpServerTest() override {
    std::lock_guard lock(held_mutex);
    held.clear();
  }

  std::atomic<std::uint64_t> counted{0};
  std::atomic<std::uint64_t> big_replies{0};
  std::mutex held_mutex;
  std::vector<std::shared_ptr<Call>> held;
  std::atomic<int> streams_ended{0};
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<Call::Stream>> streams;
  std::unique_ptr<Server> server;
};

TEST_F(HttpServerTest, RefusesRequestsOverTheHeaderLimits) {
  start();
  const std::string long_value(300, 'a');
  std::string many_headers;
  for (int i = 0; i < 11; ++i) many_headers += "X-" + std::to_string(i) + ": 1\r\n";
  std::string big_block;
  for (int i = 0; i < 9; ++i) big_block += "X-" + std::to_string(i) + ": " + std::string(240, 'b') + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"plain", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"long target", "GET /hello?" + long_value + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"long header", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Long: " + long_value + "\r\n\r\n", 431},
      {"too many headers", "GET /hello HTTP/1.1\r\n" + many_headers + "\r\n", 431},
      {"header block too large", "GET /hello HTTP/1.1\r\n" + big_block + "\r\n", 431},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"bad version", "GET /hello HTTP/9.9\r\n\r\n", 400},
      {"bad chunk framing", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
  };
  for (const auto& c : cases) {
    RawClient raw(server->port());
    raw.send(c.request);
    EXPECT_EQ(raw.status(), c.status) << c.name;

    // The same request on a connection kept alive by an earlier one.
    RawClient reused(server->port());
    reused.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::size_t first = reused.receive(quillon::testing::scaled(5s), "hello").size();
    reused.send(c.request);
    std::string text;
    for (int i = 0; i < 100 && text.size() < first + 12; ++i) text = reused.receive(50ms);
    EXPECT_EQ(text.substr(first, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << " after a kept-alive request";
  }
}

TEST_F(HttpServerTest, AnswersBeforeReadingTheBodyOfARefusedRequest) {
  start();
  RawClient raw(server->port());
  // A gigabyte is announced; none of it is sent, yet the refusal comes at once.
  raw.send("POST /guarded HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n");
  EXPECT_EQ(raw.status(quillon::testing::scaled(1s)), 401);
  EXPECT_TRUE(raw.closed_by_peer(3s));

  RawClient chunked(server->port());
  chunked.send("POST /guarded HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.status(quillon::testing::scaled(1s)), 401);
}

TEST_F(HttpServerTest, CapsBodiesWhateverTheirFraming) {
  start();
  const auto chunked = [](std::size_t size, std::size_t piece) {
    std::string body;
    for (std::size_t sent = 0; sent < size; sent += piece) {
      const std::size_t n = std::min(piece, size - sent);
      body += fmt::format("{:x}\r\n{}\r\n", n, std::string(n, 'c'));
    }
    return body + "0\r\n\r\n";
  };
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::uint64_t at_most_counted;
  };
  const std::vector<Case> cases = {
      {"length at the cap", "POST /count HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'), 200, 1000},
      {"length over the cap", "POST /count HTTP/1.1\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'), 413, 0},
      {"chunked at the cap", "POST /count HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(1000, 100), 200, 1000},
      {"chunked over the cap", "POST /count HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(5000, 100), 413, 1000},
      {"one huge chunk", "POST /count HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n" + std::string(3000, 'x'), 413, 1000},
      // Refused on its size line: none of its bytes need arrive.
      {"a chunk announced past the cap", "POST /count HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n", 413, 0},
      {"a chunk past what is left", "POST /count HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(900, 900).substr(0, 907) + "65\r\n", 413, 900},
  };
  for (const auto& c : cases) {
    counted = 0;
    RawClient raw(server->port());
    raw.send(c.request);
    EXPECT_EQ(raw.status(), c.status) << c.name;
    EXPECT_LE(counted.load(), c.at_most_counted) << c.name;
  }
}

// Each wait ends at its own time-out; the bound leaves a loaded machine four times the time-out.
TEST_F(HttpServerTest, TimesOutSlowHeadersBodiesAndIdleConnections) {
  const Limits limits = small_limits();
  start(limits);
  struct Case {
    std::string name;
    std::string sent;
    std::chrono::milliseconds timeout;
  };
  const std::vector<Case> cases = {
      {"header block never ends", "GET /hello HTTP/1.1\r\nHost: x\r\n", limits.header_timeout},
      {"body stops arriving", "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", limits.body_read_timeout},
      {"nothing sent", "", limits.idle_timeout},
  };
  for (const auto& c : cases) {
    RawClient raw(server->port());
    raw.send(c.sent);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(raw.closed_by_peer(8 * c.timeout)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4 * c.timeout) << c.name;
  }
  // A slow sender that keeps trickling header bytes is cut at the header time-out all the same.
  RawClient trickle(server->port());
  const auto started = std::chrono::steady_clock::now();
  bool open = true;
  while (open && std::chrono::steady_clock::now() - started < 8 * limits.header_timeout) {
    open = trickle.send("X") && !trickle.closed_by_peer(50ms);
  }
  EXPECT_FALSE(open);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4 * limits.header_timeout);
}

// Each state keeps its own deadline on a connection that has served requests before: a busy
// connection outlives the idle time-out, and a header block started on it is cut at the header
// time-out, not at the later idle one.
TEST_F(HttpServerTest, DeadlinesFollowTheStateOfAKeptAliveConnection) {
  Limits limits = small_limits();
  limits.header_timeout = 200ms;
  limits.idle_timeout = 2000ms;
  start(limits);
  RawClient raw(server->port());
  const std::string hello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto answers = [&] {
    const std::string text = raw.receive(20ms);
    std::size_t seen = 0;
    for (auto at = text.find("hello"); at != std::string::npos; at = text.find("hello", at + 1)) ++seen;
    return seen;
  };
  std::size_t sent = 0;
  const auto busy_until = std::chrono::steady_clock::now() + limits.idle_timeout + 1s;
  while (std::chrono::steady_clock::now() < busy_until) {
    ASSERT_TRUE(raw.send(hello));
    ++sent;
    std::size_t answered = answers();
    for (int i = 0; i < 100 && answered < sent; ++i) answered = answers();
    ASSERT_EQ(answered, sent) << "a busy connection stopped answering";
    std::this_thread::sleep_for(200ms);
  }
  raw.send("GET /hello HTTP/1.1\r\nHost: x\r\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(raw.closed_by_peer(5 * limits.idle_timeout));
  // Cut at the header time-out: well before the idle one, ten times as long, could have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.idle_timeout);
}

// A body that keeps coming, a few bytes at a time, is held to a minimum pace once its grace has
// passed; the read time-out alone would never end it.
TEST_F(HttpServerTest, DropsABodyTrickledBelowTheMinimumPace) {
  Limits limits = small_limits();
  limits.body = 100'000;
  limits.body_read_timeout = 10s;
  limits.body_min_bytes_per_second = 1000;
  limits.body_grace = 300ms;
  start(limits);
  struct Case {
    std::string name;
    std::size_t bytes_per_step;  // every 50 ms
    bool dropped;
  };
  for (const auto& c : std::vector<Case>{{"a byte now and then", 1, true}, {"at twice the pace", 100, false}}) {
    RawClient raw(server->port());
    raw.send("POST /count HTTP/1.1\r\nContent-Length: 2000\r\n\r\n");
    const auto started = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    bool open = true;
    while (open && sent < 2000 && std::chrono::steady_clock::now() - started < limits.body_read_timeout) {
      const std::size_t n = std::min(c.bytes_per_step, 2000 - sent);
      open = raw.send(std::string(n, 'a'));
      sent += n;
      if (raw.closed_by_peer(50ms)) open = false;
    }
    if (c.dropped) {
      EXPECT_FALSE(open) << c.name;
      // Dropped for its pace, long before the read time-out would have dropped it.
      EXPECT_LT(std::chrono::steady_clock::now() - started, limits.body_read_timeout / 2) << c.name;
    } else {
      EXPECT_EQ(sent, 2000U) << c.name;
      EXPECT_EQ(raw.status(quillon::testing::scaled(2s)), 200) << c.name;
    }
  }
}

// At the connection cap a newcomer takes the place of a connection that waits for its peer, mid-body
// ones included, from the peer holding the most; a peer with few connections keeps them.
TEST_F(HttpServerTest, ShedsFromThePeerHoldingTheMostConnectionsMidBodyIncluded) {
  Limits limits = small_limits();
  limits.body_read_timeout = 30s;
  limits.body_grace = 30s;
  limits.connections = 8;
  limits.connections_per_peer = 6;
  start(limits);
  const auto mid_body = [&](const char* from) {
    auto raw = std::make_unique<RawClient>(server->port(), from);
    raw->send("POST /count HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc");
    return raw;
  };
  std::vector<std::unique_ptr<RawClient>> few;
  std::vector<std::unique_ptr<RawClient>> many;
  few.push_back(mid_body("127.0.0.92"));
  std::this_thread::sleep_for(20ms);
  few.push_back(mid_body("127.0.0.92"));
  for (int i = 0; i < 6; ++i) many.push_back(mid_body("127.0.0.91"));
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(2s);
  while (server->connection_count() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server->connection_count(), 8U);

  // A third peer is served; the oldest body of the peer with six goes, the older ones of the peer
  // with two stay.
  RawClient newcomer(server->port(), "127.0.0.93");
  newcomer.send("GET /hello HTTP/1.1\r\n\r\n");
  EXPECT_EQ(newcomer.status(quillon::testing::scaled(2s)), 200);
  EXPECT_TRUE(many.front()->closed_by_peer(1s));
  for (const auto& client : few) EXPECT_FALSE(client->closed_by_peer(50ms));
  // Below the total cap, a peer at its own cap makes room among its own bodies rather than
  // being refused.
  newcomer.close();
  while (server->connection_count() > 7 && std::chrono::steady_clock::now() < deadline + 2s) {
    std::this_thread::sleep_for(5ms);
  }
  many.push_back(mid_body("127.0.0.91"));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(server->connection_count(), 8U);
  many.push_back(mid_body("127.0.0.91"));
  EXPECT_TRUE(many[1]->closed_by_peer(1s));
  EXPECT_FALSE(many.back()->closed_by_peer(50ms));
  for (const auto& client : few) EXPECT_FALSE(client->closed_by_peer(50ms));
}

TEST_F(HttpServerTest, ServesRoutesAndKeepsConnectionsAlive) {
  start();
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/hello", 200, "hello"},
      {"/later", 200, "later"},
      {"/dropped", 500, "No answer"},
      {"/items/42/name", 200, "item 42"},
      {"/items//name", 404, ""},
      {"/files/a/b%20c", 200, "/files/a/b%20c"},
      {"/query?q=a+b%2Fc", 200, "a b/c"},
      {"/query?q=1&q=2", 200, "(none)"},
      {"/query?q=%zz", 200, "(none)"},
      {"/peer", 200, "127.0.0.1"},
      {"/nowhere", 404, ""},
  };
  auto http = client();
  http.set_keep_alive(true);
  http.set_url_encode(false);
  for (const auto& c : cases) {
    const auto response = http.Get(c.path.c_str());
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
  }
  const auto wrong_method = http.Post("/hello", "", "text/plain");
  ASSERT_TRUE(wrong_method);
  EXPECT_EQ(wrong_method->status, 404);
  const auto echoed = http.Post("/echo", "some words", "text/plain");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, "some words");
  EXPECT_EQ(server->connection_count(), 1u);

  // Pipelined requests are answered in order on one connection.
  RawClient raw(server->port());
  raw.send("GET /hello HTTP/1.1\r\n\r\nPOST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /items/7/name HTTP/1.1\r\n\r\n");
  const std::string replies = raw.receive(quillon::testing::scaled(3s), "item 7");
  EXPECT_NE(replies.find("hello"), std::string::npos);
  EXPECT_LT(replies.find("hello"), replies.find("abc"));
  EXPECT_LT(replies.find("abc"), replies.find("item 7"));
}

TEST_F(HttpServerTest, ShedsTheOldestIdleConnectionAtTheCap) {
  Limits limits = small_limits();
  limits.idle_timeout = 30s;
  limits.header_timeout = 30s;
  start(limits);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (std::size_t i = 0; i < limits.connections; ++i) {
    idle.push_back(std::make_unique<RawClient>(server->port()));
    std::this_thread::sleep_for(5ms);
  }
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(2s);
  while (server->connection_count() < limits.connections && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(server->connection_count(), limits.connections);
  // One more, and a request on it: the oldest idle connection makes room.
  auto http = client();
  const auto response = http.Get("/hello");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(idle.front()->closed_by_peer(2s));
  EXPECT_FALSE(idle.back()->closed_by_peer(100ms));
  EXPECT_LE(server->connection_count(), limits.connections);
}

// A peer that pipelines requests and never reads the replies is sent a bounded part of them: the
// requests behind wait unread in the socket, and are all answered, in order, once it reads.
TEST_F(HttpServerTest, PipelinedRequestsWaitUnreadWhileThePeerLeavesItsRepliesUnread) {
  Limits limits = small_limits();
  limits.unread_reply_bytes = 16 * 1024;
  limits.idle_timeout = 30s;
  limits.write_timeout = 30s;
  start(limits);
  constexpr int kRequests = 400;  // 6.4 MB of replies
  std::string pipelined;
  for (int i = 0; i < kRequests; ++i) pipelined += "GET /big HTTP/1.1\r\n\r\n";
  pipelined += "GET /hello HTTP/1.1\r\n\r\n";
  RawClient raw(server->port());
  ASSERT_TRUE(raw.send(pipelined));
  // What the kernel buffers of both ends take (a few hundred kilobytes on loopback), no more.
  const std::uint64_t answered_unread = settled(big_replies, 300ms);
  EXPECT_LT(answered_unread, kRequests / 4U);
  EXPECT_EQ(server->connection_count(), 1U);
  const std::string replies = raw.receive(quillon::testing::scaled(60s), "hello");
  EXPECT_EQ(big_replies.load(), static_cast<std::uint64_t>(kRequests));
  std::size_t whole = 0;
  for (auto at = replies.find("HTTP/1.1 200"); at != std::string::npos; at = replies.find("HTTP/1.1 200", at + 1)) ++whole;
  EXPECT_EQ(whole, kRequests + 1U);
}

// At the caps, a connection whose peer has taken nothing of its reply for a while goes first;
// privileged peers have connections kept for them and are never shed for others.
TEST_F(HttpServerTest, ShedsAStalledReaderFirstAndKeepsRoomForPrivilegedPeers) {
  Limits limits = small_limits();
  limits.connections = 8;
  limits.connections_per_peer = 8;
  limits.reserved_for_privileged = 2;  // the others share 6
  limits.unread_reply_bytes = 4 * 1024;
  limits.stalled_after = 200ms;
  limits.idle_timeout = 30s;
  limits.header_timeout = 30s;
  limits.write_timeout = 30s;
  start(limits, [](std::string_view peer) { return peer == "127.0.0.50"; });
  const auto served = [&](RawClient& client) {
    client.send("GET /hello HTTP/1.1\r\n\r\n");
    const auto reply = client.next_reply(quillon::testing::scaled(10s));
    return reply && reply->starts_with("HTTP/1.1 200");
  };
  const auto wait_for_count = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(5s);
    while (server->connection_count() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return server->connection_count() == count;
  };
  std::vector<std::unique_ptr<RawClient>> idle;  // the busiest peer's, oldest first
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.91"));
    ASSERT_TRUE(served(*idle.back()));
  }
  RawClient reader_that_never_reads(server->port(), "127.0.0.92");
  std::string pipelined;
  for (int i = 0; i < 100; ++i) pipelined += "GET /big HTTP/1.1\r\n\r\n";
  reader_that_never_reads.send(pipelined);
  settled(big_replies, 2 * limits.stalled_after);
  RawClient other(server->port(), "127.0.0.93");
  ASSERT_TRUE(served(other));
  ASSERT_TRUE(wait_for_count(6));

  // An unprivileged newcomer at their share: the stalled reader goes, before any idle connection of
  // the peer that holds the most.
  RawClient newcomer(server->port(), "127.0.0.94");
  EXPECT_TRUE(served(newcomer));
  EXPECT_TRUE(reader_that_never_reads.closed_by_peer(5s));
  for (const auto& client : idle) EXPECT_FALSE(client->closed_by_peer(20ms));

  // The privileged peer finds its two connections kept, then takes the place of an idle one.
  std::vector<std::unique_ptr<RawClient>> privileged;
  for (int i = 0; i < 3; ++i) {
    privileged.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.50"));
    EXPECT_TRUE(served(*privileged.back())) << "privileged connection " << i;
  }
  EXPECT_TRUE(idle.front()->closed_by_peer(5s));
  ASSERT_TRUE(wait_for_count(8));

  // With every unprivileged connection being handled, an unprivileged newcomer is refused: it never
  // takes a privileged peer's place.
  for (auto* client : {idle[1].get(), idle[2].get(), idle[3].get(), &other, &newcomer}) {
    client->send("GET /hold HTTP/1.1\r\n\r\n");
  }
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(5s);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(held_mutex);
      if (held.size() == 5) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  RawClient refused(server->port(), "127.0.0.95");
  EXPECT_TRUE(refused.closed_by_peer(5s));
  for (const auto& client : privileged) EXPECT_TRUE(served(*client));
}

TEST_F(HttpServerTest, ManySlowSendersDoNotDelayOthers) {
  Limits limits = small_limits();
  limits.connections = 512;
  limits.connections_per_peer = 512;
  limits.header_timeout = 20s;
  limits.idle_timeout = 20s;
  start(limits);
  std::vector<std::unique_ptr<RawClient>> slow;
  const auto hello = [&] {
    return quillon::testing::time_of([&] {
      const auto response = client().Get("/hello");
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
    });
  };
  const auto measured = quillon::testing::measure_side_by_side(
      3, 3, {},
      [&] {
        for (int i = 0; i < 200; ++i) {
          slow.push_back(std::make_unique<RawClient>(server->port()));
          slow.back()->send("GET /hello HTTP/1.1\r\n");
        }
        for (auto& sender : slow) sender->send("X-Slow: 1\r\n");
      },
      [&] { slow.clear(); }, hello);
  // A thread per connection, or a header read that blocks, would hold the request until the header
  // time-out of twenty seconds.
  EXPECT_LT(measured.loaded.percentile(100), quillon::testing::allowed_beside(measured.quiet.percentile(100)))
      << "beside 200 slow senders: " << measured.loaded.summary() << "; alone: " << measured.quiet.summary();
}

TEST_F(HttpServerTest, StreamsStayOutsideTheConnectionCountAndEndWithTheirPeer) {
  start();
  RawClient first(server->port());
  first.send("GET /stream HTTP/1.1\r\n\r\n");
  const std::string received = first.receive(quillon::testing::scaled(2s), ": beat");
  EXPECT_NE(received.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(received.find("first\n"), std::string::npos);
  EXPECT_NE(received.find(": beat"), std::string::npos);
  RawClient second(server->port());
  second.send("GET /stream HTTP/1.1\r\n\r\n");
  second.receive(quillon::testing::scaled(2s), "first");
  EXPECT_EQ(server->stream_count(), 2u);
  EXPECT_EQ(server->connection_count(), 0u);
  // Over the stream cap.
  RawClient third(server->port());
  third.send("GET /stream HTTP/1.1\r\n\r\n");
  EXPECT_EQ(third.status(), 503);

  first.close();
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(3s);
  while (streams_ended == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(streams_ended.load(), 1);
  {
    std::lock_guard lock(streams_mutex);
    EXPECT_FALSE(streams.front()->send("more"));
    EXPECT_TRUE(streams.back()->send("more"));
  }
  server->stop();
  EXPECT_TRUE(second.closed_by_peer(2s));
}

TEST_F(HttpServerTest, ReportsABindFailureWithTheSystemText) {
  start();
  ServerOptions options;
  options.port = server->port();
  Server second(Core::shared(), options, Routes().handler());
  try {
    second.start();
    ADD_FAILURE() << "a taken port was bound";
  } catch (const std::exception& failure) {
    EXPECT_NE(std::string(failure.what()).find("in use"), std::string::npos) << failure.what();
  }
}

// A server's owner (the interface server) gives it hooks that read the owner's state, which goes
// once the server is stopped and destroyed. Each hook is held while the server is destroyed: the
// destruction waits for it, and what it reads is still there. Two I/O threads, so that stopping
// does not wait for the one running the hook to take its turn.
TEST(HttpServerStop, WaitsForEachHookOfItsOwnerUnderWay) {
  Core core(2);
  struct Held {
    std::atomic<bool> once{false};
    std::promise<void> entered;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> finished{false};
  };
  using Hook = std::function<void()>;
  struct Case {
    std::string name;
    std::function<void(ServerOptions&, Hook)> install;
    std::string request;  // sent once the connection is admitted
  };
  // A body sink that reaches the owner's state with the bytes it is given (the LAN server's
  // watcher of the clinic a body names).
  class WatchingSink : public BodySink {
   public:
    explicit WatchingSink(Hook hook) : hook_(std::move(hook)) {}
    void write(std::string_view) override { hook_(); }
    void finish() override {}

   private:
    Hook hook_;
  };
  const std::vector<Case> cases = {
      {"the privilege of a peer, at accept",
       [](ServerOptions& options, Hook hook) { options.privileged_peer = [hook](std::string_view) { return hook(), false; }; },
       ""},
      {"the privilege of a request, at its header block",
       [](ServerOptions& options, Hook hook) { options.privileged_request = [hook](const Request&) { return hook(), false; }; },
       "GET /hello HTTP/1.1\r\n\r\n"},
      {"a refusal's reply",
       [](ServerOptions& options, Hook hook) {
         options.refusal_reply = [hook](unsigned status, std::string_view text) {
           hook();
           return text_reply(status, std::string(text));
         };
       },
       "POST /echo HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n"},
      {"a refusal noted",
       [](ServerOptions& options, Hook hook) {
         options.on_refusal = [hook](const Request&, unsigned, std::string_view) { hook(); };
       },
       "POST /echo HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n"},
      {"a body's sink, with its bytes", {}, "POST /watched HTTP/1.1\r\nContent-Length: 5\r\n\r\nbytes"},
  };
  for (const auto& c : cases) {
    Held held;
    // What the owner keeps and the hook reads (a window's tokens).
    auto* owned = new std::string("the owner's state");
    std::atomic<std::size_t> read{0};
    const Hook hook = [&held, &read, owned] {
      if (held.once.exchange(true)) return;
      held.entered.set_value();
      // Long enough for a destruction that does not wait to end meanwhile.
      const auto until = std::chrono::steady_clock::now() + quillon::testing::scaled(500ms);
      while (!held.destroyed && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      read = owned->size();
      held.finished = true;
    };
    Routes routes;
    routes.add("GET", "/hello", [](Call call) { call.respond(text_reply(200, "hello")); });
    routes.add("POST", "/echo", [](Call call) {
      auto body = std::make_shared<MemorySink>();
      call.read_body(body, [body](Call call) { call.respond(text_reply(200, body->take())); });
    });
    routes.add("POST", "/watched", [hook](Call call) {
      call.read_body(std::make_shared<WatchingSink>(hook), [](Call call) { call.respond(text_reply(200, "")); });
    });
    ServerOptions options;
    if (c.install) c.install(options, hook);
    auto server = std::make_unique<Server>(core, options, routes.handler());
    server->start();
    RawClient raw(server->port());
    if (!c.request.empty()) {
      const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(10s);
      while (server->connection_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      raw.send(c.request);
    }
    ASSERT_EQ(held.entered.get_future().wait_for(quillon::testing::scaled(10s)), std::future_status::ready) << c.name;
    server.reset();
    held.destroyed = true;
    EXPECT_TRUE(held.finished) << c.name << ": the server was destroyed under its hook";
    delete owned;
  }
}

TEST(HttpText, DecodesPercentEscapesAndChecksUtf8) {
  const std::vector<std::tuple<std::string, bool, std::optional<std::string>>> decoding = {
      {"plain", false, "plain"},      {"a%20b", false, "a b"},   {"a+b", false, "a+b"}, {"a+b", true, "a b"},
      {"%3a%7C", false, ":|"},        {"%", false, std::nullopt}, {"%2", false, std::nullopt},
      {"%zz", false, std::nullopt},   {"", false, ""},
  };
  for (const auto& [text, plus, decoded] : decoding) EXPECT_EQ(percent_decode(text, plus), decoded) << text;

  const std::vector<std::pair<std::string, bool>> utf8 = {
      {"ascii", true},
      {"\xd8\xa7\xd9\x84", true},          // Arabic letters
      {"\xe2\x82\xac", true},              // euro sign
      {"\xf0\x9f\x98\x80", true},          // emoji
      {"\xd8", false},                     // a two-byte letter cut in half
      {"\xe2\x82", false},                 // a three-byte letter cut short
      {"\xc0\xaf", false},                 // overlong
      {"\xed\xa0\x80", false},             // surrogate
      {"\xf4\x90\x80\x80", false},         // beyond U+10FFFF
      {"\xff", false},
      {"ok\x80", false},                   // stray continuation byte
  };
  for (const auto& [text, valid] : utf8) EXPECT_EQ(valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace quillon::platform::http
