/*
 * Drives a real server over loopback HTTP and checks what it answers for interface pages,
 * application files, command calls and event streams. The fixture gives a test a running server on
 * a free port and two open windows, whose tokens decide what a request may do. Stream tests read
 * on a second thread and wait for the server's greeting before they emit, because an event sent
 * earlier could be missed. Tests that need other options build their own server, and the policy,
 * port and hook functions are also called directly, without HTTP.
 */
#include "platform/interface_server.hpp"
#include "platform/test_hooks.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "support/files.hpp"
#include "support/side_by_side.hpp"
#include "support/timing.hpp"
#include "support/temp_dir.hpp"
#include "utils/embedded.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Members are built in the order they are declared and destroyed in reverse. The server therefore
// goes away before the handle and the folder it was built from, and the temporary folder is
// removed last. Keep that order when adding members.
class InterfaceServerTest : public ::testing::Test {
 protected:
  InterfaceServerTest() {
    // Tests write their files here with ofstream, which does not create missing folders and would
    // fail without a word.
    fs::create_directories(app_dir / "main" / "assets");
    server.start();
    main_token = server.open_window("main");
    print_token = server.open_window("print");
  }

  // Each call gets a new client and so a new connection. With the read timeout, a server that
  // never answers gives an empty result after five seconds instead of hanging the run.
  httplib::Client client() {
    httplib::Client client(std::string("127.0.0.1"), server.port());
    client.set_tcp_nodelay(true);
    client.set_read_timeout(5, 0);
    return client;
  }

  // The name goes into the path as the caller gives it, so a test can pass one that is already
  // percent-encoded. An empty token still sends the header, with nothing after the scheme.
  httplib::Result call(const std::string& name, const std::string& body, const std::string& token) {
    return client().Post(("/ipc/" + name).c_str(), {{"Authorization", "Bearer " + token}}, body,
                         "application/json");
  }

  httplib::Result get_file(const fs::path& path, const std::string& token) {
    // The path is encoded because names such as "paper one.png" hold characters a query cannot
    // carry. The token consists of hexadecimal digits and needs no encoding. It travels in the
    // query here, not in a header.
    const std::string target = "/asset?path=" + httplib::detail::encode_query_param(path.string()) +
                               "&token=" + token;
    return client().Get(target.c_str());
  }

  quillon::testing::TempDir dir;
  fs::path app_dir = dir / "com.tellaro.quillon";
  AppHandle app;
  // Port 0 lets the system pick a free port, so runs side by side do not collide; server.port()
  // tells which one it was. The short keep-alive interval matters to the test that waits for the
  // server to notice a closed stream.
  InterfaceServer server{app, app_dir,
                         {.online_services_host = "online.example.test", .port = 0, .keep_alive_interval = 100ms}};
  std::string main_token;
  std::string print_token;
};

// Gives the text as a JSON string with its quotes and escapes, which is how replies look on the
// wire: 3.3.18 becomes eight characters, quotes included.
std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

TEST_F(InterfaceServerTest, ServesTheEmbeddedInterfaceWithEntryPageFallbacks) {
  std::string script;
  std::string_view entry_page;
  for (const auto& file : embedded_assets()) {
    // Later matches overwrite earlier ones, so the last script wins. Which one it is does not
    // matter; taking it from the embedded list avoids writing a build-dependent name into the
    // test.
    if (file.key.starts_with("/assets/") && file.key.ends_with(".js")) script = file.key;
    if (file.key == "/index.html") entry_page = file.bytes;
  }
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(entry_page.empty());
  struct Case {
    std::string path;
    std::string type;
  };
  // Paths with no embedded file behind them, such as /print/prescriptions, get the entry page with
  // status 200, so that routes handled inside the page survive a reload. That holds even for
  // /pictures/unknown.png, which asks for an image and receives HTML.
  const Case cases[] = {
      {"/", "text/html"},
      {"/print/prescriptions", "text/html"},
      {"/index", "text/html"},
      {script, "text/javascript"},
      {"/logo.svg", "image/svg+xml"},
      {"/pictures/unknown.png", "text/html"},
  };
  auto http = client();
  for (const auto& c : cases) {
    const auto response = http.Get(c.path.c_str());
    // A result is empty when no response arrived at all. The check has to stop the test, since the
    // lines after it dereference the result.
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->get_header_value("Content-Type"), c.type) << c.path;
    if (c.type == "text/html") {
      EXPECT_EQ(response->body, entry_page) << c.path;
    }
  }
  const auto response = http.Get(script.c_str());
  ASSERT_TRUE(response);
  EXPECT_NE(response->body.find("import"), std::string::npos);
}

TEST_F(InterfaceServerTest, ServesEveryPieceOfTheBuildAndRefusesPiecesItLacks) {
  // The transparent comparator lets find take a string view, without building a string for each
  // lookup.
  const std::map<std::string, std::string, std::less<>> types = {
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"}};
  auto http = client();
  int pieces = 0;
  for (const auto& file : embedded_assets()) {
    if (!file.key.starts_with("/assets/")) continue;
    // The extension runs from the last dot, so a name ending in .min.js counts as .js. A key
    // without a dot would make substr throw, so this relies on names under /assets/ having one.
    // Other kinds of file are skipped by the next line.
    const auto type = types.find(file.key.substr(file.key.rfind('.')));
    if (type == types.end()) continue;
    ++pieces;
    const auto response = http.Get(std::string(file.key).c_str());
    ASSERT_TRUE(response) << file.key;
    EXPECT_EQ(response->status, 200) << file.key;
    EXPECT_EQ(response->get_header_value("Content-Type"), type->second) << file.key;
    // Comparing sizes is enough to catch the entry page being sent in place of a piece, and keeps
    // a failure message short.
    EXPECT_EQ(response->body.size(), file.bytes.size()) << file.key;
  }
  // The entry script, the style sheet and the pieces fetched on demand.
  EXPECT_GT(pieces, 3);
  // Under /assets/ a missing file is a 404 and does not fall back to the entry page. A page left
  // over from another build would otherwise receive HTML where it asked for a script or a style
  // sheet.
  for (const char* missing : {"/assets/index-0ld8uild.js", "/assets/Chat-0ld8uild.js", "/assets/index-0ld8uild.css"}) {
    const auto response = http.Get(missing);
    ASSERT_TRUE(response) << missing;
    EXPECT_EQ(response->status, 404) << missing;
  }
}

TEST_F(InterfaceServerTest, SendsTheInterfaceUncompressedOnLoopback) {
  std::string script;
  std::string_view script_bytes;
  for (const auto& file : embedded_assets()) {
    if (file.key.starts_with("/assets/") && file.key.ends_with(".js")) {
      script = file.key;
      script_bytes = file.bytes;
    }
  }
  ASSERT_FALSE(script.empty());
  // What Chromium and WebKit accept.
  const httplib::Headers accepts_all = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  auto http = client();
  // Without this the client would unpack a compressed body itself, and the comparison with the
  // embedded bytes could pass although compression took place.
  http.set_decompress(false);
  const auto fetch = [&](const httplib::Headers& headers) {
    // The assertion inside leaves just the inner function when it fails, which must return void
    // for that. The outer one still returns a time, so the loop goes on and the failure is
    // reported with the test.
    return quillon::testing::time_of([&] {
      const auto asset = http.Get(script.c_str(), headers);
      ASSERT_TRUE(asset);
      EXPECT_EQ(asset->status, 200);
      EXPECT_FALSE(asset->has_header("Content-Encoding"));
      EXPECT_EQ(asset->get_header_value("Content-Type"), "text/javascript");
      // The comparison is made inside EXPECT_TRUE so that a mismatch does not print two whole
      // scripts.
      EXPECT_TRUE(asset->body == script_bytes);
    });
  };
  // Compressing it anew took seconds per request: offering every coding costs no more than
  // offering none, taken in turn.
  quillon::testing::Latencies offered;
  quillon::testing::Latencies plain;
  // Alternating the two kinds spreads a passing slowdown of the machine over both series instead
  // of charging it to one.
  for (int i = 0; i < 3; ++i) {
    offered.samples.push_back(fetch(accepts_all));
    plain.samples.push_back(fetch({}));
  }
  // The median of three samples is compared, so a single slow request does not decide the outcome.
  EXPECT_LT(offered.percentile(50), quillon::testing::allowed_beside(plain.percentile(50), 10, 1s))
      << "offering codings: " << offered.summary() << "; offering none: " << plain.summary();
}

TEST_F(InterfaceServerTest, RefusesCallsWithoutTheTokenOfAWindow) {
  // The file really exists, so the 401 expected for it below comes from the token and not from a
  // missing file.
  std::ofstream(app_dir / "main" / "assets" / "paper.png") << "png";
  // It has the length of a real token, so a check of the length alone would let it through.
  const std::string forged(main_token.size(), '0');
  auto http = client();
  // In turn: no header, a wrong token, the right token without its first character, an empty
  // token, the right token without a scheme, and the right token under another scheme.
  for (const auto& headers : std::vector<httplib::Headers>{
           {},
           {{"Authorization", "Bearer " + forged}},
           {{"Authorization", "Bearer " + main_token.substr(1)}},
           {{"Authorization", "Bearer "}},
           {{"Authorization", main_token}},
           {{"Authorization", "Basic " + main_token}},
       }) {
    const auto response = http.Post("/ipc/plugin:app|version", headers, "{}", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 401);
  }
  const std::string paper = "/asset?path=" + (app_dir / "main/assets/paper.png").string();
  for (const std::string& target :
       {std::string("/events"), "/events?token=" + forged, paper, paper + "&token=" + forged}) {
    const auto response = http.Get(target.c_str());
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->status, 401) << target;
  }
  // The same call with the right header succeeds, which shows that the refusals above were about
  // the token and not about the command.
  const auto accepted = call("plugin:app|version", "{}", main_token);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
}

TEST_F(InterfaceServerTest, RefusesForeignHostsAndOrigins) {
  const std::string port = std::to_string(server.port());
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // A Host has to name the loopback address together with this server's port: leaving the port out
  // means port 80 and is refused. An Origin must match in scheme, name and port. Browsers send
  // "null" for pages with an opaque origin, such as sandboxed ones. Where a case sets just an
  // Origin, the client fills in a correct Host itself.
  const std::vector<Case> cases = {
      {{{"Host", "127.0.0.1:" + port}}, 200},
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Origin", "http://localhost:" + port}}, 200},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "https://127.0.0.1:" + port}}, 403},
      {{{"Origin", "http://127.0.0.1:1"}}, 403},
      {{{"Origin", "null"}}, 403},
  };
  auto http = client();
  for (const auto& c : cases) {
    for (const char* path : {"/", "/logo.svg"}) {
      const auto response = http.Get(path, c.headers);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, c.status) << c.headers.begin()->second << " " << path;
    }
    auto headers = c.headers;
    // The token is valid in these calls, so a 403 here shows that a good token does not make up
    // for a foreign host or origin.
    headers.emplace("Authorization", "Bearer " + main_token);
    const auto response = http.Post("/ipc/plugin:app|version", headers, "{}", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << c.headers.begin()->second;
  }
}

TEST_F(InterfaceServerTest, ServesFilesOnlyFromTheApplicationFolder) {
  std::ofstream(app_dir / "main" / "assets" / "paper one.png") << "png bytes";
  std::ofstream(app_dir / "main" / "assets" / "scan.pdf") << "%PDF";
  std::ofstream(app_dir / "main" / "assets" / "page.html") << "<script>parent.__ran = 1</script>";
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "secret.txt") << "secret";
  // Judged by its text alone, a path through this link lies inside the application folder.
  // Refusing it requires resolving links before the comparison.
  fs::create_directory_symlink(dir / "outside", app_dir / "main" / "link-out");

  struct Case {
    fs::path path;
    int status;
    std::string type;
  };
  // Inside the folder, something that is not a file gives 404; whatever resolves to a place
  // outside gives 403, whether it exists or not matters only inside. Three steps up from
  // main/assets lead through main and the application folder to the temporary folder, where
  // "outside" lies. A relative path is refused even though a file of that name exists below the
  // application folder.
  const Case cases[] = {
      {app_dir / "main/assets/paper one.png", 200, "image/png"},
      {app_dir / "main/assets/scan.pdf", 200, "application/pdf"},
      {app_dir / "main/assets/page.html", 200, "text/html"},
      {app_dir / "main/assets/missing.png", 404, ""},
      {app_dir / "main/assets", 404, ""},
      {dir / "outside/secret.txt", 403, ""},
      {app_dir / "../outside/secret.txt", 403, ""},
      {app_dir / "main/assets/../../../outside/secret.txt", 403, ""},
      {app_dir / "main/link-out/secret.txt", 403, ""},
      {"main/assets/scan.pdf", 403, ""},
      {"/etc/passwd", 403, ""},
  };
  for (const auto& c : cases) {
    // The print window's token is used for the whole table, so reading these files is not reserved
    // to the main window.
    const auto response = get_file(c.path, print_token);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(response->get_header_value("Content-Type"), c.type) << c.path;
      // Served as data: never sniffed into markup, nothing in it runs or loads.
      EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
      // A PDF goes to the web view's viewer, which a sandbox would block.
      EXPECT_EQ(response->get_header_value("Content-Security-Policy"),
                c.type == "application/pdf" ? "" : "default-src 'none'; sandbox")
          << c.path;
    }
    // This guards more than the contents: an error text that repeated a path ending in secret.txt
    // would fail here too.
    EXPECT_EQ(response->body.find("secret"), std::string::npos) << c.path;
  }
  const auto response = get_file(app_dir / "main/assets/paper one.png", main_token);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "png bytes");
  // A part of a file too.
  const auto part = client().Get(("/asset?path=" + httplib::detail::encode_query_param((app_dir / "main/assets/page.html").string()) +
                                  "&token=" + main_token).c_str(),
                                 {{"Range", "bytes=0-7"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // Both ends of a byte range are inclusive, so 0-7 asks for eight bytes, exactly the opening
  // script tag. The two checks after this one matter because a partial answer must carry the same
  // protective headers as a whole one.
  EXPECT_EQ(part->body, "<script>");
  EXPECT_EQ(part->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(part->get_header_value("Content-Security-Policy"), "default-src 'none'; sandbox");
}

TEST_F(InterfaceServerTest, AnswersCommandCalls) {
  struct Case {
    std::string path;
    std::string body;
    std::string token;
    int status;
    std::string reply;
  };
  // An empty body counts as an empty object, and an encoded name is decoded before the lookup. An
  // unknown command gives 404, while a known one that is refused gives 400. For
  // plugin:updater|check the two windows get different texts: the print window is stopped by the
  // ACL, the main window gets past it and finds the command unavailable.
  const std::vector<Case> cases = {
      {"nope", "{}", main_token, 404, json_text("Command nope not found")},
      {"nope", "", main_token, 404, json_text("Command nope not found")},
      {"plugin:app|version", "", main_token, 200, json_text("3.3.18")},
      {"plugin%3Aapp%7Cversion", "{}", print_token, 200, json_text("3.3.18")},
      {"plugin:app|name", "{}", print_token, 200, json_text("Tellaro Quillon")},
      {"plugin:updater|check", "{}", print_token, 400,
       json_text("Command plugin:updater|check not allowed by ACL")},
      {"plugin:window|set_title", "{\"value\":\"x\"}", main_token, 400,
       json_text("Command plugin:window|set_title not allowed by ACL")},
      {"plugin:updater|check", "{}", main_token, 400, json_text("Command plugin:updater|check is not available")},
  };
  for (const auto& c : cases) {
    const auto response = call(c.path, c.body, c.token);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->body, c.reply) << c.path;
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json") << c.path;
  }
  // The command does not exist, yet the answer is 400 and not 404, so the body is parsed before
  // the command is looked up. The last case is a complete object followed by a second one, which
  // must not be accepted as the first alone.
  for (const char* body : {"{", "{\"a\":}", "not json", "{}{}"}) {
    const auto response = call("nope", body, main_token);
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->status, 400) << body;
    const auto reply = nlohmann::json::parse(response->body);
    ASSERT_TRUE(reply.is_string()) << body;
    // Only the fixed part of the message is compared, since what follows may depend on the JSON
    // parser.
    EXPECT_NE(reply.get<std::string>().find("Invalid JSON body"), std::string::npos) << body;
  }
}

// A save the page sends as it goes away has nobody left to show a refusal to: the log keeps it.
TEST_F(InterfaceServerTest, LogsTheRefusalOfACallMadeAsThePageWentAway) {
  const fs::path logs = dir / "logs";
  const std::string refused_args = R"({"id":"v1","note":5})";
  {
    logging::open_targets(logs.string(), "Tellaro Quillon");
    ::testing::internal::CaptureStdout();
    // The same refused call is made twice, first without the leaving header and then with it. The
    // first is the control: it must leave no such line in the log.
    for (const bool leaving : {false, true}) {
      httplib::Headers headers{{"Authorization", "Bearer " + main_token}};
      if (leaving) headers.emplace("X-Quillon-Leaving", "1");
      const auto refused = client().Post("/ipc/visits_set_examination_note", headers, refused_args, "application/json");
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 400) << refused->body;
    }
    ::testing::internal::GetCapturedStdout();
    // The log is closed before it is read, so that lines still held in a buffer reach the file.
    logging::close_targets();
  }
  const std::string log = quillon::testing::read_text_file(logs / "logs.log");
  const std::string line = "[ERROR] visits_set_examination_note sent as the page went away was refused: ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // Only the call marked as leaving is written.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST_F(InterfaceServerTest, PluginHandlersKnowTheCallingWindowAndMayAnswerLater) {
  server.plugins().register_handler("plugin:window|close", [](PluginCall call, Responder respond) {
    // The handler returns at once and the answer comes from another thread. Both objects are moved
    // into that thread because they must outlive the handler's own parameters. The request stays
    // open until respond is called.
    std::thread([call = std::move(call), respond = std::move(respond)] {
      std::this_thread::sleep_for(20ms);
      // The window label is not part of the request body; it follows from the token, which is why
      // the loop below expects a different label for each token.
      respond({true, nlohmann::json{{"window", call.window_label}, {"arguments", call.arguments}}.dump()});
    }).detach();
  });
  for (const auto& [token, label] : {std::pair{print_token, "print"}, std::pair{main_token, "main"}}) {
    const auto response = call("plugin:window|close", "{\"n\":1}", token);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(nlohmann::json::parse(response->body),
              (nlohmann::json{{"window", label}, {"arguments", {{"n", 1}}}}));
  }
  // A handler that drops its responder without answering still ends the call.
  server.plugins().register_handler("plugin:shell|open", [](PluginCall, Responder) {});
  const auto response = call("plugin:shell|open", "{}", main_token);
  ASSERT_TRUE(response);
  // The flag for success is never given here, so the dropped responder has to count as a refusal:
  // the client gets 400 and a message instead of waiting for its timeout.
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, json_text("Command plugin:shell|open ended without an answer"));
}

// The defaulted comparison lets tests compare whole lists of events, which checks their order and
// number at once.
struct ParsedEvent {
  std::string name;
  std::string data;
  bool operator==(const ParsedEvent&) const = default;
};

// Reads one /events stream until `wanted` events have arrived; `subscribed` is set once the
// server's greeting has come, so that events emitted after it cannot be missed.
std::vector<ParsedEvent> read_events(uint16_t port, const std::string& token, std::size_t wanted,
                                     std::promise<void>& subscribed) {
  httplib::Client http(std::string("127.0.0.1"), port);
  http.set_tcp_nodelay(true);
  // The limit applies to each wait for data, not to the whole stream. Keep-alive comments count as
  // data, so a stream that sends them more often than every five seconds stays open without
  // events.
  http.set_read_timeout(5, 0);
  std::string buffer;
  std::vector<ParsedEvent> events;
  bool greeted = false;
  // Pieces arrive cut at arbitrary places, so they are collected in the buffer first. If "data: 4"
  // comes in one piece and "2" with a blank line in the next, the result is one event with the
  // data 42.
  http.Get(("/events?token=" + token).c_str(), [&](const char* data, std::size_t length) {
    buffer.append(data, length);
    // A blank line ends a block. One piece may complete several blocks, hence the loop; an
    // unfinished rest stays in the buffer for the next piece.
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      const std::string block = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      // Blocks that start with a colon are comments: the greeting first, keep-alives later. A
      // promise can be set once and throws the second time, which is what the flag prevents.
      if (block.starts_with(":")) {
        if (!greeted) subscribed.set_value();
        greeted = true;
        continue;
      }
      ParsedEvent event;
      std::size_t start = 0;
      bool first_data = true;
      // The last line has no newline behind it and ends at the block's size. That puts start one
      // past the size and ends the loop.
      while (start <= block.size()) {
        auto line_end = block.find('\n', start);
        if (line_end == std::string::npos) line_end = block.size();
        const std::string line = block.substr(start, line_end - start);
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) {
          // Data containing newlines is sent as several data lines and joined again here. The flag
          // is used instead of testing for empty data, because an empty first line must still be
          // followed by its newline.
          if (!first_data) event.data += '\n';
          event.data += line.substr(6);
          first_data = false;
        }
        start = line_end + 1;
      }
      events.push_back(event);
    }
    // Returning false makes the client give up the request and close the connection. The count is
    // checked after a whole piece, so more events than wanted can be returned if they arrived
    // together.
    return events.size() < wanted;
  });
  // If the connection failed before a greeting came, the waiting test is released all the same and
  // sees the failure in the missing events.
  if (!greeted) subscribed.set_value();
  return events;
}

TEST_F(InterfaceServerTest, StreamsEveryEventToEveryOpenWindowInOrder) {
  // The third payload contains real newlines, so it crosses the stream as four data lines and must
  // come back unchanged.
  const std::vector<ParsedEvent> emitted = {
      {"connection-event", R"({"state":"Connected","ip":"127.0.0.1"})"},
      {"session-closed-event", "null"},
      {"message-received-event", "{\n\"text\": \"two\nlines\"\n}"},
      {"paper-added-event", "42"},
  };
  // The promises are declared before the futures. A future from std::async waits for its thread
  // when destroyed, so even after a failed assertion the readers finish before the promises they
  // refer to are gone.
  std::promise<void> main_ready;
  std::promise<void> print_ready;
  // Arguments of std::async are copied, and a promise cannot be, so it is passed by reference
  // wrapper.
  auto main_stream = std::async(std::launch::async, read_events, server.port(), main_token, emitted.size(),
                                std::ref(main_ready));
  auto print_stream = std::async(std::launch::async, read_events, server.port(), print_token, emitted.size(),
                                 std::ref(print_ready));
  ASSERT_EQ(main_ready.get_future().wait_for(quillon::testing::scaled(5s)), std::future_status::ready);
  ASSERT_EQ(print_ready.get_future().wait_for(quillon::testing::scaled(5s)), std::future_status::ready);
  for (const auto& event : emitted) app.events().emit(event.name, event.data);
  EXPECT_EQ(main_stream.get(), emitted);
  EXPECT_EQ(print_stream.get(), emitted);
}

TEST_F(InterfaceServerTest, ForgetsAStreamWhoseWindowWentAway) {
  std::promise<void> ready;
  auto stream = std::async(std::launch::async, read_events, server.port(), main_token, 1, std::ref(ready));
  ASSERT_EQ(ready.get_future().wait_for(quillon::testing::scaled(5s)), std::future_status::ready);
  // Two windows are open but one stream is, so streams are counted, not windows.
  EXPECT_EQ(app.events().subscriber_count(), 1u);
  app.events().emit("patient-entered-event", "{}");
  ASSERT_EQ(stream.get().size(), 1u);
  // The client has closed its connection; the next keep-alive comment finds that out.
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(5s);
  // The server learns of the closed connection on its own thread and at its own time, so the count
  // is polled. The deadline turns a stream that is never dropped into a failed check instead of an
  // endless loop.
  while (app.events().subscriber_count() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(app.events().subscriber_count(), 0u);
}

TEST_F(InterfaceServerTest, StopsWhileAStreamIsOpen) {
  std::promise<void> ready;
  // One event is awaited and none is emitted, so this stream can end just because the server
  // stops.
  auto stream = std::async(std::launch::async, read_events, server.port(), main_token, 1, std::ref(ready));
  ASSERT_EQ(ready.get_future().wait_for(quillon::testing::scaled(5s)), std::future_status::ready);
  // Stopping does not wait for the stream to end on its own (it never would): it takes about as
  // long as stopping a server with no stream open.
  InterfaceServer idle_server(app, dir.path() / "idle", {.online_services_host = "online.example.test", .port = 0});
  // The idle server gives the yardstick: stopping it is timed on the same machine in the same run,
  // so no fixed limit has to be chosen.
  idle_server.start();
  const auto without_stream = quillon::testing::time_of([&] { idle_server.stop(); });
  const auto with_stream = quillon::testing::time_of([&] { server.stop(); });
  EXPECT_LT(with_stream, quillon::testing::allowed_beside(without_stream));
  // Getting the result also proves that the reader returned, which means the server really closed
  // the connection.
  EXPECT_TRUE(stream.get().empty());
}

TEST_F(InterfaceServerTest, HasNoTestEmitRouteUnlessTestHooksAreOn) {
  const auto response = client().Post("/test/emit", {{"Authorization", "Bearer " + main_token}},
                                       R"({"event":"connection-event","payload":"Connected"})", "application/json");
  ASSERT_TRUE(response);
  // The token belongs to the main window, which may emit when the hooks are on. A 404 therefore
  // means that the route does not exist, not that the caller was refused.
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(app.events().subscriber_count(), 0u);
}

TEST(InterfaceServerTestHooks, EmitOnlyForTheMainWindowAndOnlyNamedEvents) {
  quillon::testing::TempDir dir;
  AppHandle app;
  InterfaceServer server(app, dir.path(),
                         {.online_services_host = "online.example.test", .port = 0, .test_hooks = true});
  server.start();
  const std::string main_token = server.open_window("main");
  const std::string print_token = server.open_window("print");
  httplib::Client http(std::string("127.0.0.1"), server.port());
  http.set_read_timeout(5, 0);

  struct Case {
    std::string token;
    std::string body;
    int status;
  };
  // The checks come in layers: a missing or unknown token gives 401, a valid token of the wrong
  // window 403, and a body that cannot be used 400. The body must be an object with a non-empty
  // event name; the name with capitals and a space is refused as well.
  const std::vector<Case> refused = {
      {"", R"({"event":"connection-event","payload":"Connected"})", 401},
      {"not-a-token", R"({"event":"connection-event","payload":"Connected"})", 401},
      {print_token, R"({"event":"connection-event","payload":"Connected"})", 403},
      {main_token, R"(not json)", 400},
      {main_token, R"({"payload":"Connected"})", 400},
      {main_token, R"({"event":""})", 400},
      {main_token, R"({"event":"Connection Event"})", 400},
      {main_token, R"(["connection-event"])", 400},
  };
  for (const auto& [token, body, status] : refused) {
    httplib::Headers headers;
    // The empty token stands for a request without the header, which differs from a header with an
    // empty token.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const auto response = http.Post("/test/emit", headers, body, "application/json");
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->status, status) << body;
  }

  std::promise<void> ready;
  auto stream = std::async(std::launch::async, read_events, server.port(), main_token, 2, std::ref(ready));
  ASSERT_EQ(ready.get_future().wait_for(quillon::testing::scaled(5s)), std::future_status::ready);
  for (const char* body : {R"({"event":"connection-event","payload":"Connected"})", R"({"event":"session-closed-event"})"}) {
    const auto response = http.Post("/test/emit", {{"Authorization", "Bearer " + main_token}}, body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
  }
  // The payload is passed on as JSON, so the text keeps its quotes, and a body without a payload
  // gives null.
  EXPECT_EQ(stream.get(), (std::vector<ParsedEvent>{{"connection-event", R"("Connected")"}, {"session-closed-event", "null"}}));
}

TEST(InterfaceServerTestHooks, AreOnOnlyWhenTheEnvironmentSaysOne) {
  // The null pointer stands for an unset variable, the empty string for one that is set to
  // nothing. Just the exact text 1 turns the hooks on.
  const std::vector<std::pair<const char*, bool>> cases = {{nullptr, false}, {"", false}, {"0", false},
                                                           {"true", false}, {"1", true}};
  for (const auto& [value, on] : cases) {
    if (value) {
      setenv("QUILLON_TEST_HOOKS", value, 1);
    } else {
      unsetenv("QUILLON_TEST_HOOKS");
    }
    EXPECT_EQ(test_hooks_from_environment(), on) << (value ? value : "(unset)");
  }
  // The environment is shared by the tests of a process, so the value 1 from the last case must
  // not stay behind.
  unsetenv("QUILLON_TEST_HOOKS");
}

// The directive `name` of a policy, without its name ("" when absent).
std::string directive(const std::string& policy, const std::string& name) {
  // Cuts the policy at its semicolons. The last directive needs none after it, so the end of the
  // text serves as its end.
  for (std::size_t start = 0; start < policy.size();) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string part = policy.substr(start, end - start);
    // Removes the space that follows a semicolon. If the part is blank, the search finds nothing
    // and the whole part is erased.
    part.erase(0, part.find_first_not_of(' '));
    // The space after the name keeps a longer name from matching: script-src must not find
    // script-src-elem.
    if (part.starts_with(name + " ")) return part.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

TEST(InterfaceServerPolicy, PagesLoadFromTheirOwnOriginAndCallOnlyTheRelay) {
  quillon::testing::TempDir dir;
  AppHandle app;
  // Both addresses carry a path. The policy may contain just their origins, as the checks on
  // connect-src and frame-src below show.
  const std::string policy = content_security_policy("wss://relay.example.test/socket", "https://video.example.test/embed/1");
  InterfaceServer server(app, dir.path(),
                         {.online_services_host = "online.example.test", .content_security_policy = policy, .port = 0});
  server.start();
  httplib::Client http(std::string("127.0.0.1"), server.port());
  http.set_read_timeout(5, 0);
  // The entry page (under every route of the interface) and the files it loads.
  for (const char* path : {"/", "/index.html", "/settings", "/print/prescriptions", "/logo.svg"}) {
    const auto response = http.Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"), policy) << path;
  }
  EXPECT_EQ(directive(policy, "default-src"), "'self'");
  EXPECT_EQ(directive(policy, "script-src"), "'self'");
  EXPECT_EQ(directive(policy, "style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(directive(policy, "img-src"), "'self' data: blob:");
  // The one relay address yields two sources, for plain requests and for the socket, with /socket
  // cut off.
  EXPECT_EQ(directive(policy, "connect-src"), "'self' https://relay.example.test wss://relay.example.test");
  EXPECT_EQ(directive(policy, "frame-src"), "'self' https://video.example.test");
  EXPECT_EQ(directive(policy, "object-src"), "'none'");
  EXPECT_EQ(directive(policy, "frame-ancestors"), "'none'");

  // Files of the application folder are not pages of the interface.
  const auto file = http.Get("/asset?path=x");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->has_header("Content-Security-Policy"));
}

TEST(InterfaceServerPolicy, AddsOnlyPlainAddressesOfTheStation) {
  struct Case {
    std::string relay;
    std::string video;
    std::string connect;
    std::string frame;
  };
  // The host is put in lower case and its port is kept, and ws pairs with http as wss does with
  // https. An address that does not fit is dropped whole, not trimmed, which leaves 'self' alone.
  // The relay may be given with a web or a socket scheme, the video address with a web scheme
  // alone.
  const std::vector<Case> cases = {
      {"", "", "'self'", "'self'"},
      {"https://Relay.Example.test:8443", "", "'self' https://relay.example.test:8443 wss://relay.example.test:8443", "'self'"},
      {"ws://127.0.0.1:4100/", "http://127.0.0.1:4200/v", "'self' http://127.0.0.1:4100 ws://127.0.0.1:4100",
       "'self' http://127.0.0.1:4200"},
      // Nothing that could end the source list or add a directive gets in.
      {"wss://relay.example.test; script-src *", "https://v.example.test 'unsafe-inline'", "'self'", "'self'"},
      {"wss://user@relay.example.test", "javascript:alert(1)", "'self'", "'self'"},
      {"ftp://relay.example.test", "wss://video.example.test", "'self'", "'self'"},
      {"relay.example.test", "//video.example.test", "'self'", "'self'"},
  };
  for (const auto& c : cases) {
    const std::string policy = content_security_policy(c.relay, c.video);
    EXPECT_EQ(directive(policy, "connect-src"), c.connect) << c.relay;
    EXPECT_EQ(directive(policy, "frame-src"), c.frame) << c.video;
    // The number of separators is the same for every pair of addresses. A semicolon carried in by
    // an address would raise it above 12, even if the two directives compared above looked right.
    EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 12) << policy;
  }
}

TEST(InterfaceServerWindows, EachWindowHasItsOwnLastingToken) {
  quillon::testing::TempDir dir;
  AppHandle app;
  InterfaceServer server(app, dir.path(), {.online_services_host = "online.example.test", .port = 0});
  server.start();
  const std::string main = server.open_window("main");
  EXPECT_EQ(main.size(), 64u);
  EXPECT_EQ(main.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Opening a window again returns its existing token, so a page that is already loaded keeps
  // working.
  EXPECT_EQ(server.open_window("main"), main);
  EXPECT_NE(server.open_window("print"), main);
  // The token stands in the fragment, which browsers do not send to the server, so it stays out of
  // the request for the page.
  EXPECT_EQ(server.page_url("main"), "http://127.0.0.1:" + std::to_string(server.port()) + "/#token=" + main);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(server.page_url("print", "print/report"),
            origin + "/print/report#token=" + server.open_window("print"));
}

TEST(InterfaceServerPort, ComesFromTheEnvironmentOrTheFixedDefault) {
  unsetenv("QUILLON_INTERFACE_PORT");
  EXPECT_EQ(interface_port_from_environment(), kDefaultInterfacePort);
  setenv("QUILLON_INTERFACE_PORT", "0", 1);
  EXPECT_EQ(interface_port_from_environment(), 0);
  setenv("QUILLON_INTERFACE_PORT", "51234", 1);
  EXPECT_EQ(interface_port_from_environment(), 51234);
  // A variable that is set but empty is an error, unlike an unset one, which gives the default.
  // 70000 exceeds the largest port, 65535, and "80 " shows that a number followed by anything else
  // is not accepted.
  for (const char* bad : {"", "x", "70000", "-1", "80 "}) {
    setenv("QUILLON_INTERFACE_PORT", bad, 1);
    EXPECT_THROW(interface_port_from_environment(), std::exception) << bad;
  }
  unsetenv("QUILLON_INTERFACE_PORT");
}

}  // namespace
}  // namespace quillon::platform
