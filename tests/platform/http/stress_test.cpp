#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/http/server.hpp"
#include "support/raw_client.hpp"
#include "utils/tasks.hpp"

namespace quillon::platform::http {
namespace {

using namespace std::chrono_literals;
using quillon::testing::RawClient;

// The body of the reply to request `id`: its id over and over, so that a reply cut short, crossed
// with another or written twice shows.
std::string body_of(std::uint64_t id, std::size_t size) {
  const std::string unit = fmt::format("{};", id);
  std::string body;
  body.reserve(size + unit.size());
  while (body.size() < size) body += unit;
  body.resize(size);
  return body;
}

std::uint64_t number_after(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return 0;
  return std::strtoull(std::string(text.substr(at + key.size(), 20)).c_str(), nullptr, 10);
}

// What a client asked on one connection, in order.
struct Asked {
  std::uint64_t id;
  std::size_t size;
  int status;
};

// Checks the bytes a connection received against what it asked: whole replies in order, then at
// most the start of the next one (the connection may end anywhere). Counts the whole ones.
void check_replies(std::string_view received, const std::vector<Asked>& asked, std::atomic<int>& whole) {
  std::size_t next = 0;
  while (!received.empty()) {
    ASSERT_LT(next, asked.size()) << "a reply nobody asked for: " << received.substr(0, 80);
    const Asked& want = asked[next];
    const std::string status_line = fmt::format("HTTP/1.1 {} ", want.status);
    if (received.size() < status_line.size()) {
      ASSERT_EQ(received, std::string_view(status_line).substr(0, received.size()));
      return;
    }
    ASSERT_EQ(received.substr(0, status_line.size()), status_line) << received.substr(0, 80);
    const auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return;  // cut inside the head
    const std::string_view head = received.substr(0, head_end);
    const std::size_t length = number_after(head, "Content-Length: ");
    const std::string_view body = received.substr(head_end + 4, length);
    if (want.status == 200) {
      ASSERT_EQ(length, want.size);
      ASSERT_TRUE(body == std::string_view(body_of(want.id, want.size)).substr(0, body.size())) << "request " << want.id;
    }
    if (body.size() < length) return;  // cut inside the body
    ++whole;
    received.remove_prefix(head_end + 4 + length);
    ++next;
  }
}

class HttpServerStress : public ::testing::Test {
 protected:
  void start() {
    Routes routes;
    // Answered by a worker after a little while, at a size the request names.
    routes.add("GET", "/work", [](Call call) {
      spawn_task([call = std::make_shared<Call>(std::move(call))] {
        const auto query = call->request().query;
        std::this_thread::sleep_for(std::chrono::microseconds(number_after(query, "wait=")));
        const auto id = number_after(query, "id=");
        const auto size = number_after(query, "size=");
        call->respond(text_reply(200, body_of(id, size)));
      });
    });
    // Dropped by its worker: answered 500 from there.
    routes.add("GET", "/drop", [](Call call) { spawn_task([call = std::make_shared<Call>(std::move(call))] {}); });
    // The body is read on the strand, the reply made on a worker.
    routes.add("POST", "/body", [](Call call) {
      auto body = std::make_shared<MemorySink>();
      call.read_body(body, [body](Call call) {
        spawn_task([call = std::make_shared<Call>(std::move(call)), body] {
          const auto id = number_after(call->request().query, "id=");
          call->respond(text_reply(200, body_of(id, body->text().size())));
        });
      });
    });
    // A stream begun on a worker.
    routes.add("GET", "/stream", [this](Call call) {
      spawn_task([this, call = std::make_shared<Call>(std::move(call))] {
        auto stream = call->start_stream(Response{}.header("Content-Type", "text/event-stream"), 20ms, ": beat\n\n");
        if (!stream) return;
        stream->send("data: one\n\n");
        std::lock_guard lock(streams_mutex);
        streams.push_back(std::move(stream));
      });
    });
    Limits limits;
    limits.connections = 12;
    limits.connections_per_peer = 12;
    limits.streams = 4;
    limits.body = 64 * 1024;
    limits.header_timeout = 150ms;
    limits.body_read_timeout = 150ms;
    limits.idle_timeout = 150ms;
    limits.write_timeout = 150ms;
    ServerOptions options;
    options.limits = limits;
    server = std::make_unique<Server>(Core::shared(), options, routes.handler());
    server->start();
  }

  // One client's turn: a random kind of connection.
  void visit(std::mt19937& random, std::atomic<std::uint64_t>& ids) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* from = pick(2) ? "127.0.0.81" : "127.0.0.82";
    RawClient raw(server->port(), from);
    if (!raw.connected()) return;
    std::vector<Asked> asked;
    const auto work = [&](std::size_t size) {
      const auto id = ++ids;
      asked.push_back({id, size, 200});
      return fmt::format("GET /work?id={}&size={}&wait={} HTTP/1.1\r\n\r\n", id, size, pick(3) * 300);
    };
    switch (pick(7)) {
      case 0:
      case 1: {  // kept alive, one request after another's reply
        for (int i = 0, n = 1 + pick(6); i < n; ++i) {
          if (!raw.send(work(1 + pick(3000)))) break;
          const std::size_t want = asked.size();
          std::string text = raw.receive(20ms);
          for (int wait = 0; wait < 50 && count_replies(text) < want; ++wait) text = raw.receive(20ms);
        }
        break;
      }
      case 2: {  // pipelined
        std::string requests;
        for (int i = 0, n = 2 + pick(4); i < n; ++i) requests += work(1 + pick(20000));
        raw.send(requests);
        raw.receive(500ms);
        break;
      }
      case 3: {  // a reply larger than the socket takes, read late or never
        raw.send(work(2'000'000 + pick(2'000'000)));
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(300)));
        if (pick(2)) raw.receive(300ms);
        break;
      }
      case 4: {  // a header block or a body that stops coming, or a connection that sends nothing
        const int how = pick(3);
        if (how == 0) raw.send("GET /work?id=0 HTTP/1.1\r\nX-Slow: ");
        if (how == 1) raw.send("POST /body HTTP/1.1\r\nContent-Length: 5000\r\n\r\nabc");
        raw.closed_by_peer(std::chrono::milliseconds(pick(400)));
        break;
      }
      case 5: {  // a body read, then answered by a worker; a dropped call
        const auto id = ++ids;
        const std::size_t size = 1 + pick(30000);
        asked.push_back({id, size, 200});
        asked.push_back({0, 0, 500});
        raw.send(fmt::format("POST /body?id={} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}GET /drop HTTP/1.1\r\n\r\n",
                             id, size, std::string(size, 'b')));
        raw.receive(500ms, "No answer");
        break;
      }
      default: {  // a stream, left after a while
        raw.send("GET /stream HTTP/1.1\r\n\r\n");
        raw.receive(std::chrono::milliseconds(pick(200)));
        return;  // its bytes are chunks, not replies
      }
    }
    if (pick(4) == 0) raw.close();
    check_replies(raw.receive(0ms), asked, whole_replies);
  }

  static std::size_t count_replies(const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++count;
    return count;
  }

  std::atomic<int> whole_replies{0};
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<Call::Stream>> streams;
  std::unique_ptr<Server> server;
};

// Many connections get their replies from workers while the listener sheds them at its cap,
// time-outs end the ones that stall and the server stops under them: every reply that arrives is
// the one asked for, whole or cut short, and every connection and stream ends.
TEST_F(HttpServerStress, RepliesFromWorkersWhileConnectionsAreShedTimedOutAndStopped) {
  std::atomic<std::uint64_t> ids{0};
  for (int round = 0; round < 3; ++round) {
    start();
    std::atomic<bool> stopping{false};
    std::vector<std::thread> clients;
    for (unsigned c = 0; c < 24; ++c) {
      clients.emplace_back([&, seed = round * 100 + c] {
        std::mt19937 random(seed);
        while (!stopping) visit(random, ids);
      });
    }
    // Stopped while workers still make replies and clients still connect, once the round has had
    // its share of whole replies, however long a busy machine takes to make them.
    std::this_thread::sleep_for(700ms);
    quillon::testing::eventually([&] { return whole_replies.load() > 35 * (round + 1); });
    server->stop();
    stopping = true;
    for (auto& client : clients) client.join();
    // Workers still making replies let go of their connections once done.
    join_tasks();
    const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(5s);
    const auto streams_open = [&] {
      std::lock_guard lock(streams_mutex);
      return std::ranges::count_if(streams, [](const auto& stream) { return stream->open(); });
    };
    while (streams_open() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(streams_open(), 0) << "a stream outlived its server, round " << round;
    {
      std::lock_guard lock(streams_mutex);
      streams.clear();
    }
    while ((server->connection_count() > 0 || server->stream_count() > 0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server->connection_count(), 0U) << "round " << round;
    EXPECT_EQ(server->stream_count(), 0U) << "round " << round;
    server.reset();
  }
  EXPECT_GT(whole_replies.load(), 100);
}

}  // namespace
}  // namespace quillon::platform::http
