// The interface server under a local attacker who has no window token.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "handlers/command_server.hpp"
#include "helpers/scoped_env.hpp"
#include "platform/interface_server.hpp"
#include "support/memory.hpp"
#include "support/connection_attack.hpp"
#include "support/raw_client.hpp"
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"
#include "utils/embedded.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillon::testing::RawClient;

// 64 MiB, the ceiling for each growth reading below. The load it is set against is far larger: one
// flood offers up to 1 GiB and twenty senders at once offer 250 MiB each, so a server that stored
// what it was sent would pass the bound.
constexpr std::uint64_t kMemoryBound = 64ull * 1024 * 1024;

// Gives each test its own running server, with one window, "main", already open and its token at
// hand. Member order matters: app_dir is made from dir, and server takes app and app_dir, so they
// come first. Destruction runs the other way, so the server goes before the temporary directory
// does.
class InterfaceServerLimitsTest : public ::testing::Test {
 protected:
  InterfaceServerLimitsTest() {
    fs::create_directories(app_dir / "main" / "assets");
    server.start();
    token = server.open_window("main");
  }

  // Built on each call, because the port is known only once the server has started. Handwritten
  // requests need this line: the same command with a foreign Host is expected to get 403 even with
  // a valid token.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

  // The peak memory growth while `attack` runs.
  template <typename Attack>
  std::uint64_t growth_during(Attack&& attack) {
    return quillon::testing::memory_growth_during(std::forward<Attack>(attack));
  }

  // How long a window's command takes to be answered.
  std::chrono::steady_clock::duration command_time() {
    // A new client for each call, so the time includes connecting. The long read timeout lets a
    // held-up server show as a large duration, which the callers compare with a quiet one, instead
    // of as a failed request.
    httplib::Client client(std::string("127.0.0.1"), server.port());
    client.set_read_timeout(60, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto response = client.Post("/ipc/plugin:app|version", {{"Authorization", "Bearer " + token}}, "{}",
                                      "application/json");
    // EXPECT and not ASSERT, since ASSERT_* can only be used in a function that returns void. The
    // check below then keeps a failed call from being dereferenced.
    EXPECT_TRUE(response);
    if (response) {
      EXPECT_EQ(response->status, 200);
    }
    return std::chrono::steady_clock::now() - started;
  }

  quillon::testing::TempDir dir;
  fs::path app_dir = dir / "com.tellaro.quillon";
  AppHandle app;
  // Port 0 asks the system for any free port, so tests can run beside each other; read the real
  // one from server.port().
  InterfaceServer server{app, app_dir, {.online_services_host = "online.example.test", .port = 0}};
  std::string token;
};

TEST_F(InterfaceServerLimitsTest, FloodsWithoutATokenStayWithinASmallMemoryBound) {
  const auto before_the_floods = command_time();
  const std::string megabyte_of_headers = [] {
    // Each line is 9 + 1000 + 2 = 1011 bytes, so the loop ends after 1038 lines. Only whole lines
    // are added and no blank line ever comes, so the text can be sent again and again as one
    // header block that does not end.
    std::string lines;
    while (lines.size() < 1024 * 1024) lines += "X-Flood: " + std::string(1000, 'h') + "\r\n";
    return lines;
  }();
  const std::string megabyte_of_chunks = [] {
    // 4000 is hexadecimal for the 0x4000 (16384) bytes that follow. With its framing a chunk takes
    // 16392 bytes, so 64 of them fill the string. Whole chunks keep the framing valid when the
    // string is repeated, and without a zero-size chunk the body never ends.
    std::string chunks;
    while (chunks.size() < 1024 * 1024) chunks += "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
    return chunks;
  }();
  // Sends `request`, then `filler` until the server stops taking it or `total` is sent.
  const auto flood = [&](const std::string& request, const std::string& filler, std::uint64_t total) {
    RawClient raw(server.port());
    raw.send(request);
    // The work is done in the condition: a failed send ends the loop, which is the expected way
    // out when the server refuses early. The total is checked before each send, so the last one
    // may go past it by less than one filler.
    for (std::uint64_t sent = 0; sent < total && raw.send(filler); sent += filler.size()) {
    }
    return raw.status(quillon::testing::scaled(2s));
  };
  struct Case {
    std::string name;
    std::string request;
    // Points at one of the two strings above, which saves a megabyte copy per case; they must
    // outlive the list.
    const std::string* filler;
    int status;
  };
  // None of these requests is ever finished: the header block has no blank line, the chunked body
  // has no last chunk, and 1610612736 bytes (1.5 GiB) is more than the 1 GiB the flood sends. Each
  // status must therefore come before the body's end. The two foreign cases carry a valid token,
  // so their 403 can't be put down to a missing one.
  const std::vector<Case> cases = {
      {"a gigabyte of headers", "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host(), &megabyte_of_headers, 431},
      {"a chunked body without a token",
       "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n", &megabyte_of_chunks, 401},
      {"an upload without a token", "POST /upload?name=a.bin HTTP/1.1\r\n" + host() + "Content-Length: 1610612736\r\n\r\n",
       &megabyte_of_chunks, 401},
      {"a body with a foreign Origin",
       "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host() + "Origin: http://evil.example\r\nAuthorization: Bearer " +
           token + "\r\nContent-Length: 1610612736\r\n\r\n",
       &megabyte_of_chunks, 403},
      {"a body with a foreign Host",
       "POST /ipc/plugin:app|version HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: 1610612736\r\n\r\n",
       &megabyte_of_chunks, 403},
  };
  for (const auto& c : cases) {
    std::optional<int> status;
    const auto growth = growth_during([&] { status = flood(c.request, *c.filler, 1024ull * 1024 * 1024); });
    // An empty optional equals no number, so a connection that ends without a reply fails here
    // too.
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_LT(growth, kMemoryBound) << c.name;
  }

  // Twenty oversized bodies at once.
  const auto growth = growth_during([&] {
    // std::launch::async gives each sender its own thread, so the bodies overlap. The declared
    // 262144000 bytes are exactly 250 MiB. The get() calls sit inside the measured function, so
    // the reading covers every sender to its end.
    std::vector<std::future<std::optional<int>>> senders;
    for (int i = 0; i < 20; ++i) {
      senders.push_back(std::async(std::launch::async, [&] {
        return flood("POST /ipc/plugin:app|version HTTP/1.1\r\n" + host() + "Content-Length: 262144000\r\n\r\n",
                     megabyte_of_chunks, 250ull * 1024 * 1024);
      }));
    }
    for (auto& sender : senders) EXPECT_EQ(sender.get(), 401);
  });
  EXPECT_LT(growth, kMemoryBound);
  EXPECT_LT(command_time(), quillon::testing::allowed_beside(before_the_floods));
}

// A window's own bodies (it has the token): however many are sent at once, chunked or not, the
// server never holds more than a bounded amount of them, and a chunk announced past the cap is
// refused before any of it is taken.
TEST_F(InterfaceServerLimitsTest, ManyLargeChunkedBodiesWithATokenStayWithinTheBound) {
  const auto before_the_bodies = command_time();
  const std::string command = "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host() + "Authorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 100000 is hexadecimal for 1048576, the number of spaces that follow. Each chunk takes 1048586
  // bytes on the wire, so a sender that is never refused stops after 250 of them, still without
  // the closing zero-size chunk.
  const std::string megabyte_chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  const auto send_until_refused = [&](const std::string& first, std::uint64_t total) {
    RawClient raw(server.port());
    raw.send(command + first);
    for (std::uint64_t sent = 0; sent < total && raw.send(megabyte_chunk); sent += megabyte_chunk.size()) {
    }
    return raw.status(quillon::testing::scaled(5s));
  };
  // One chunk of 250 MB: refused on its size line.
  {
    RawClient raw(server.port());
    // ee6b280 is hexadecimal for 250000000. No byte of the chunk itself is sent, so a 413 can only
    // be the answer to the announced size.
    raw.send(command + "ee6b280\r\n");
    EXPECT_EQ(raw.status(quillon::testing::scaled(2s)), 413);
  }
  const auto growth = growth_during([&] {
    std::vector<std::future<std::optional<int>>> senders;
    for (int i = 0; i < 20; ++i) {
      senders.push_back(std::async(std::launch::async, [&] { return send_until_refused("", 250ull << 20); }));
    }
    for (auto& sender : senders) {
      const auto status = sender.get();
      // Either refusal will do for any one sender. A missing reply matches neither and is printed
      // as 0.
      EXPECT_TRUE(status == 413 || status == 503) << status.value_or(0);
    }
  });
  EXPECT_LT(growth, kMemoryBound);
  EXPECT_LT(command_time(), quillon::testing::allowed_beside(before_the_bodies));
}

// A command body nested a million deep, or one long string of escapes, is read without holding up
// the I/O thread that every connection of both servers shares: requests made while it is handled
// take about as long as the same requests made before it.
TEST_F(InterfaceServerLimitsTest, AHostileBodyDoesNotDelayOtherConnections) {
  struct Case {
    std::string name;
    std::string body;
  };
  // The first body is 2000000 bytes of balanced brackets, valid JSON whose only difficulty is its
  // depth. The second holds a million escapes of six characters each, about 6 MB, every one of
  // which has to be decoded.
  const std::vector<Case> cases = {
      {"nested a million deep", std::string(1'000'000, '[') + std::string(1'000'000, ']')},
      {"a string of a million escapes", "{\"note\":\"" + [] {
         std::string escapes;
         for (int i = 0; i < 1'000'000; ++i) escapes += "\\u00e9";
         return escapes;
       }() + "\"}"},
  };
  // Used only for the page requests on this thread. The large body goes through a client of its
  // own, since requests on one shared client would wait for each other and the delay measured
  // would be the client's.
  httplib::Client other(std::string("127.0.0.1"), server.port());
  other.set_read_timeout(60, 0);
  const auto page_time = [&] {
    return quillon::testing::time_of([&] {
      const auto page = other.Get("/");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
    });
  };
  for (const auto& c : cases) {
    quillon::testing::Latencies before;
    // Taken anew for each case, so the comparison is with the machine as it was just before this
    // body.
    for (int i = 0; i < 20; ++i) before.samples.push_back(page_time());
    std::atomic<bool> answered{false};
    const auto hostile_started = std::chrono::steady_clock::now();
    auto hostile = std::async(std::launch::async, [&] {
      httplib::Client client(std::string("127.0.0.1"), server.port());
      client.set_read_timeout(300, 0);
      const auto response =
          client.Post("/ipc/plugin:app|version", {{"Authorization", "Bearer " + token}}, c.body, "application/json");
      // Set whether or not a reply came, because the sampling loop below ends only on this flag. A
      // failed request then shows as -1; the status of a real reply is not checked, as this test
      // is about the delay alone.
      answered = true;
      return response ? response->status : -1;
    });
    quillon::testing::Latencies beside;
    while (!answered) {
      beside.samples.push_back(page_time());
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(hostile.get(), -1) << c.name;
    const auto hostile_time = std::chrono::steady_clock::now() - hostile_started;
    // Read on the I/O thread, the body would hold a request for most of its own handling.
    EXPECT_LT(beside.percentile(100), quillon::testing::allowed_beside(before.percentile(100), 10, 1s))
        << c.name << ": beside the body " << beside.summary() << "; before it " << before.summary()
        << "; the body handled in " << std::chrono::duration_cast<std::chrono::milliseconds>(hostile_time).count()
        << " ms";
  }
}

TEST_F(InterfaceServerLimitsTest, SlowConnectionsDoNotHoldUpTheWindow) {
  // Declared outside the callbacks because the connections must stay open while the loaded calls
  // are timed; the second callback drops them before the next quiet turn.
  std::vector<std::unique_ptr<RawClient>> slow;
  const auto measured = quillon::testing::measure_side_by_side(
      3, 3, {},
      [&] {
        for (int i = 0; i < 200; ++i) {
          slow.push_back(std::make_unique<RawClient>(server.port()));
          slow.back()->send("POST /ipc/plugin:app|version HTTP/1.1\r\n");
        }
        // Sent in a second pass, once all 200 are open. Each connection then has a request line
        // and one header but no blank line, so its request stays unfinished.
        for (auto& client : slow) client->send("X-Slow: 1\r\n");
      },
      [&] { slow.clear(); }, [&] { return command_time(); });
  EXPECT_LT(measured.loaded.percentile(100), quillon::testing::allowed_beside(measured.quiet.percentile(100)))
      << "beside 200 slow connections: " << measured.loaded.summary() << "; alone: " << measured.quiet.summary();
}

// 300 local connections without a token pipeline requests for an asset of the interface and never
// read a reply. The window's command calls are answered throughout, on its kept-alive connection and
// on new ones, about as fast as without them, and the server holds little.
TEST(InterfaceServerShedding, ConnectionsWithoutATokenThatNeverReadNeverCutTheWindowOff) {
  quillon::testing::CommandServer server;
  // The embedded asset nearest 24 KB in size.
  const EmbeddedFile* asset = nullptr;
  // The size is cast to a signed type first: subtracting 24000 from a smaller unsigned size would
  // wrap to a huge number. Files of 20000 and 30000 bytes are 4000 and 6000 away, so the first is
  // taken; on a tie the earlier file stays.
  const auto distance = [](const EmbeddedFile& file) { return std::labs(static_cast<long>(file.bytes.size()) - 24'000); };
  for (const auto& file : embedded_assets()) {
    if (!asset || distance(file) < distance(*asset)) asset = &file;
  }
  ASSERT_NE(asset, nullptr);
  const std::string request =
      "GET " + std::string(asset->key) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  httplib::Client kept_alive(std::string("127.0.0.1"), server.port());
  kept_alive.set_keep_alive(true);
  kept_alive.set_tcp_nodelay(true);
  kept_alive.set_read_timeout(60, 0);
  int turn = 0;
  const auto window_call = [&] {
    // Calls alternate, starting with the kept-alive connection, and both kinds land in the same
    // samples. The fresh client is made on every turn but connects only when it sends, so on the
    // other turns it opens nothing.
    const bool on_kept_alive = turn++ % 2 == 0;
    return quillon::testing::time_of([&] {
      const httplib::Headers headers{{"Authorization", "Bearer " + server.token()}};
      httplib::Client fresh(std::string("127.0.0.1"), server.port());
      fresh.set_tcp_nodelay(true);
      fresh.set_read_timeout(60, 0);
      const auto response = (on_kept_alive ? kept_alive : fresh).Post("/ipc/app_data", headers, "{}", "application/json");
      ASSERT_TRUE(response) << (on_kept_alive ? "kept alive: " : "new connection: ") << httplib::to_string(response.error());
      EXPECT_EQ(response->status, 200) << response->body;
    });
  };
  std::unique_ptr<quillon::testing::PipeliningAttack> attack;
  std::uint64_t growth = 0;
  std::uint64_t reopened = 0;
  const auto measured = quillon::testing::measure_side_by_side(
      3, 20, 3s,
      [&] {
        // Started before the connections are opened, so what they cost the server on arrival is
        // part of the growth.
        quillon::testing::start_memory_watch();
        attack = std::make_unique<quillon::testing::PipeliningAttack>(server.port(),
                                                                      std::vector<std::string>{"127.0.0.1"}, 300, request);
        ASSERT_TRUE(attack->wait_until_under_way(quillon::testing::scaled(60s)));
      },
      [&] {
        // The count has to be read before reset() destroys its owner. Reopened connections add up
        // over the rounds, while for memory the worst round counts.
        reopened += attack->reopened();
        attack.reset();
        growth = std::max(growth, quillon::testing::stop_memory_watch());
      },
      window_call);
  std::cout << "[ figures  ] the window's app_data beside 300 connections without a token pipelining " << asset->key
            << " (" << asset->bytes.size() << " bytes) and never reading: " << measured.loaded.summary()
            << "; alone: " << measured.quiet.summary() << "; memory growth " << (growth >> 10)
            << " KiB; connections shed and opened again: " << reopened << "\n";
  // The median and the 99th percentile are held apart because they catch different trouble: a few
  // stalled calls raise the 99th and leave the median alone, while a general slowdown moves both.
  EXPECT_LT(measured.loaded.percentile(50), quillon::testing::allowed_beside(measured.quiet.percentile(50), 10, 1s));
  EXPECT_LT(measured.loaded.percentile(99), quillon::testing::allowed_beside(measured.quiet.percentile(99)));
  EXPECT_LT(growth, kMemoryBound);
  // Held to their small share, the connections without a token were shed (and came back).
  EXPECT_GT(reopened, 0U);
}

// 64 local addresses each hold a header block open, a byte at a time, and open it again when it is
// shed. The window's new connections send their request a moment after connecting, as a web view
// does: until then nothing shows them to be the window's, and 127.0.0.1, where they come from,
// holds the most connections. Each is answered: the connections that held a header open go first.
TEST_F(InterfaceServerLimitsTest, TheWindowsNewConnectionsAreAnsweredBesideSlowHeadersFromManyAddresses) {
  const std::string command = "POST /ipc/plugin:app|version HTTP/1.1\r\n" + host() + "Authorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  // The window's kept-alive connections, the token shown.
  std::vector<std::unique_ptr<RawClient>> kept_alive;
  for (int i = 0; i < 4; ++i) {
    kept_alive.push_back(std::make_unique<RawClient>(server.port()));
    kept_alive.back()->send(command);
    // Waiting for the reply makes sure the server has handled a request with the token on this
    // connection before the slow headers begin.
    ASSERT_TRUE(kept_alive.back()->next_reply(quillon::testing::scaled(10s)));
  }
  std::vector<std::string> sources;
  for (int i = 0; i < 64; ++i) sources.push_back("127.0.0." + std::to_string(10 + i));
  quillon::testing::SlowHeaderAttack attack(server.port(), sources, 1, "GET / HTTP/1.1\r\n" + host());
  ASSERT_TRUE(attack.wait_until_under_way(quillon::testing::scaled(30s)));

  constexpr int kRounds = 4;
  constexpr int kAtOnce = 6;  // what a web view opens to one host
  int answered = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::future<bool>> connections;
    for (int i = 0; i < kAtOnce; ++i) {
      connections.push_back(std::async(std::launch::async, [&] {
        RawClient window(server.port());
        std::this_thread::sleep_for(200ms);
        window.send(command);
        return window.status(quillon::testing::scaled(10s)) == 200;
      }));
    }
    // get() waits for each connection, so a round is over before the next begins and at most six
    // new window connections are open at once.
    for (auto& connection : connections) answered += connection.get() ? 1 : 0;
  }
  // Read before stop(), so the count covers only connections closed while the slow headers were
  // still being sent.
  const std::uint64_t shed = attack.closed();
  attack.stop();
  std::cout << "[ figures  ] the window's new connections beside 64 addresses holding slow headers: " << answered
            << " of " << kRounds * kAtOnce << " answered; slow headers shed: " << shed << "\n";
  EXPECT_EQ(answered, kRounds * kAtOnce);
  // The slow headers held the server at its cap: room was made among them.
  EXPECT_GT(shed, 0U);
  // These are the same sockets as before, never reopened, so a 200 on each shows that none was
  // shed to make room.
  for (const auto& connection : kept_alive) {
    connection->send(command);
    const auto reply = connection->next_reply(quillon::testing::scaled(10s));
    EXPECT_TRUE(reply && reply->starts_with("HTTP/1.1 200"));
  }
}

TEST_F(InterfaceServerLimitsTest, RefusesTextThatIsNotUtf8With400) {
  struct Case {
    std::string name;
    std::string target;
    std::string body;
    int status;
  };
  // Two letters of two bytes each. In the cases below, 0xd8 alone is a lead byte whose second byte
  // is missing, and 0xff can't occur in UTF-8 at all. The last case sends these four bytes
  // percent-encoded as the name: that is valid text, so it gets as far as the lookup and fails
  // with 404.
  const std::string arabic = "\xd8\xa7\xd9\x84";
  const std::vector<Case> cases = {
      {"valid Arabic in a string", "plugin:app|version", "{\"note\":\"" + arabic + "\"}", 200},
      {"a letter cut in half in the body", "plugin:app|version", "{\"note\":\"\xd8\"}", 400},
      {"a stray byte in the body", "plugin:app|version", "{\"note\":\"\xff\"}", 400},
      {"a letter cut in half in the name", "get_settings%D8", "{}", 400},
      {"an encoded stray byte in the name", "%FF%FE", "{}", 400},
      {"a raw stray byte in the name", "x\xd8", "{}", 400},
      {"a bad escape in the name", "get%zzsettings", "{}", 400},
      {"an unknown name in Arabic", "%D8%A7%D9%84", "{}", 404},
  };
  for (const auto& c : cases) {
    RawClient raw(server.port());
    // Written by hand so that the broken bytes go out as they stand. Content-Length counts bytes
    // and not letters: the Arabic body is 9 + 4 + 2 = 15.
    raw.send("POST /ipc/" + c.target + " HTTP/1.1\r\n" + host() + "Authorization: Bearer " + token +
             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" +
             c.body);
    EXPECT_EQ(raw.status(), c.status) << c.name;
    const std::string reply = raw.receive(quillon::testing::scaled(2s), "\"");
    const auto body_start = reply.find("\r\n\r\n");
    // Must stop the test here: npos + 4 would wrap round to 3 and cut the text below at a
    // meaningless place. The offset is used on a later receive(), which relies on that call
    // returning the connection's text from its start.
    ASSERT_NE(body_start, std::string::npos) << c.name;
    // Whatever the reply, it is JSON.
    EXPECT_TRUE(nlohmann::json::accept(raw.receive(500ms).substr(body_start + 4))) << c.name;
  }
}

TEST_F(InterfaceServerLimitsTest, AnswersRangesFromABoundedBuffer) {
  const fs::path file = app_dir / "main" / "assets" / "scan.bin";
  std::string bytes(4 * 1024 * 1024, '\0');
  // The alphabet over and over, so neighbouring bytes differ and a range that is off by one shows.
  // Offset 26 is 'a' again, and the last two bytes, at 4194302 and 4194303, are "ij".
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any request reads it.
  std::ofstream(file, std::ios::binary) << bytes;
  std::string many = "bytes=";
  // Five hundred ranges, each the whole file: answered literally they would come to 2000 MiB.
  for (int i = 0; i < 500; ++i) many += (i ? "," : "") + std::string("0-4194303");

  const std::string target = "/asset?path=" + httplib::detail::encode_query_param(file.string()) + "&token=" + token;
  httplib::Client client(std::string("127.0.0.1"), server.port());
  client.set_read_timeout(10, 0);
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  // The last valid offset is 4194303, so a range starting at 4194304 can't be met and gets 416. A
  // reversed range, an unknown unit and the long list are ignored instead, and the whole file
  // comes back with 200.
  const std::vector<Case> cases = {
      {"bytes=0-3", 206, "abcd", "bytes 0-3/4194304"},
      {"bytes=26-", 206, bytes.substr(26), "bytes 26-4194303/4194304"},
      {"bytes=-2", 206, bytes.substr(bytes.size() - 2), "bytes 4194302-4194303/4194304"},
      {"bytes=4194304-", 416, "", "bytes */4194304"},
      {"bytes=5-2", 200, bytes, ""},
      {"items=0-3", 200, bytes, ""},
      {many, 200, bytes, ""},
  };
  for (const auto& c : cases) {
    std::optional<httplib::Result> result;
    const std::uint64_t growth = growth_during([&] { result.emplace(client.Get(target.c_str(), {{"Range", c.range}})); });
    const auto& response = *result;
    ASSERT_TRUE(response) << c.range.substr(0, 40);
    EXPECT_EQ(response->status, c.status) << c.range.substr(0, 40);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 4 MB.
    EXPECT_TRUE(response->body == c.body) << c.range.substr(0, 40);
    // A header that is absent reads as an empty string, so the 200 cases also check that no
    // Content-Range is sent.
    EXPECT_EQ(response->get_header_value("Content-Range"), c.content_range) << c.range.substr(0, 40);
    // The reply holds the file once in the client; the server adds no more than a small buffer.
    EXPECT_LT(growth, kMemoryBound) << c.range.substr(0, 40);
  }
}

TEST_F(InterfaceServerLimitsTest, AClosedWindowsTokenStopsWorking) {
  const std::string print = server.open_window("print");
  httplib::Client client(std::string("127.0.0.1"), server.port());
  const auto call = [&](const std::string& with) {
    const auto response =
        client.Post("/ipc/plugin:app|version", {{"Authorization", "Bearer " + with}}, "{}", "application/json");
    return response ? response->status : -1;
  };
  EXPECT_EQ(call(print), 200);
  server.close_window("print");
  // Closing one window ends only its own token: the main window's still works on the next line,
  // and opening "print" again gives a new token, not the old one revived.
  EXPECT_EQ(call(print), 401);
  EXPECT_EQ(call(token), 200);
  const std::string reopened = server.open_window("print");
  EXPECT_NE(reopened, print);
  EXPECT_EQ(call(reopened), 200);
}

TEST(InterfaceServerStart, FallsBackToAFreePortWhenTheFixedOneIsTaken) {
  // Another program holds a port.
  const quillon::testing::HeldPort holder;
  ASSERT_TRUE(holder.held());
  const std::uint16_t taken = holder.port();

  quillon::testing::TempDir dir;
  AppHandle app;
  // Asks for the very port the holder has, which stays held until the test ends.
  InterfaceServer server(app, dir.path(), {.online_services_host = "online.example.test", .port = taken});
  ASSERT_NO_THROW(server.start());
  EXPECT_NE(server.port(), taken);
  EXPECT_NE(server.port(), 0);
  const std::string url = server.page_url("main");
  // The token sits in the URL's fragment, the part after #, which a browser keeps to itself and
  // does not send with the request.
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:" + std::to_string(server.port()) + "/#token=")) << url;
  httplib::Client client(std::string("127.0.0.1"), server.port());
  const auto response = client.Get("/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST(InterfaceServerStart, ARestartedProgramKeepsTheAddressAndTheMainToken) {
  quillon::testing::ScopedEnv port("QUILLON_INTERFACE_PORT", "0");
  quillon::testing::ScopedEnv resumed("QUILLON_RESUMED_MAIN_TOKEN", std::nullopt);
  quillon::testing::TempDir dir;
  AppHandle app;
  std::uint16_t old_port = 0;
  std::string old_token;
  {
    // Unlike the other tests, no port is named in the options here or for the second server.
    InterfaceServer before(app, dir.path(), {.online_services_host = "online.example.test"});
    before.start();
    old_port = before.port();
    old_token = before.open_window("main");
    // The first server has stopped, and at the closing brace is destroyed, before the second one
    // starts, so the port is free to be taken again.
    before.stop();
    before.hand_over_to_restart();
  }
  InterfaceServer after(app, dir.path(), {.online_services_host = "online.example.test"});
  after.start();
  EXPECT_EQ(after.port(), old_port);
  EXPECT_EQ(after.open_window("main"), old_token);
  // Only the main window resumes its old token; another window opened after the restart gets a
  // different one.
  EXPECT_NE(after.open_window("print"), old_token);
  // Read once: nothing else started from this process inherits it.
  EXPECT_EQ(std::getenv("QUILLON_RESUMED_MAIN_TOKEN"), nullptr);

  // A handed-over value that is no token is ignored.
  ::setenv("QUILLON_RESUMED_MAIN_TOKEN", "short", 1);
  // Calls the reader directly, with no third server. The value set above stands in for a damaged
  // hand-over and must give no token at all.
  EXPECT_EQ(resumed_main_token_from_environment(), std::nullopt);
}

}  // namespace
}  // namespace quillon::platform
