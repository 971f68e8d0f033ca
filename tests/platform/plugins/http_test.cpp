/*
 * Drives the HTTP plugin through its registry commands against local peers. A request takes three
 * steps: fetch checks the address and answers with a resource id, fetch_send makes the transfer
 * under that id, and fetch_read_body hands out the body and drops the id; fetch_cancel ends it
 * early. The fixture shares one HTTPS peer inside the scope, one plain peer that counts its
 * visits, and atomic flags that hold back a slow answer. The HttpTransfer tests leave out the
 * registry and call the transfer functions directly.
 */
#include "platform/plugins/http.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/http_peer.hpp"
#include "fakes/plugin_caller.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"

namespace quillon::platform {
namespace {

using namespace std::chrono_literals;
using testing::HttpPeer;
using testing::call_plugin;

// [[name, value], ...] as the interface sends headers.
nlohmann::json pairs(std::initializer_list<std::pair<std::string, std::string>> headers) {
  // Starting from an explicit array keeps an empty header list an empty JSON list; a default json
  // value would stay null.
  auto list = nlohmann::json::array();
  for (const auto& [name, value] : headers) list.push_back(nlohmann::json::array({name, value}));
  return list;
}

// The online-services host over HTTPS (in the scope), and another host that must never be dialled.
class HttpPluginTest : public ::testing::Test {
 protected:
  // Each peer gets its routes before it starts. The /away handler asks for the other peer's origin
  // when a request comes in, so that peer may start later than this one.
  HttpPluginTest() {
    auto& site = online.server();
    site.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
      // A status other than 200 shows that the plugin passes on what the peer said and not a
      // default.
      response.status = 201;
      response.set_header("X-Echo", request.get_header_value("X-Test"));
      response.set_content("hello " + request.get_header_value("Authorization"), "text/plain");
    });
    site.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("got " + request.body, "text/plain");
    });
    site.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/echo"); });
    site.Get("/away", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(elsewhere.origin() + "/");
    });
    site.Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(4096, 'x'), "text/plain");
    });
    // Answers only once the test lets it.
    site.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // Tells the test that the request has reached the server, before the handler starts to wait.
      // Handlers run on the server's threads, hence the atomic flags.
      slow_asked = true;
      while (!release_slow) std::this_thread::sleep_for(10ms);
      response.set_content("late", "text/plain");
    });
    online.start();
    elsewhere.server().Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& response) {
      ++elsewhere_hits;
      response.set_content("elsewhere", "text/plain");
    });
    elsewhere.start();

    // The scope allows the online-services host over HTTPS only.
    registry = std::make_unique<PluginRegistry>(Acl("/nonexistent/app", online.authority()));
    HttpPluginOptions options;
    options.limits.ca_file = online.ca_file().string();
    // Below the 4096 bytes of /large and well above the other answers, so one route alone runs
    // into the cap.
    options.limits.max_body_bytes = 1024;
    register_http_plugin(*registry, options);
  }

  // Lets a waiting /slow handler finish even when a test stopped early. This body runs before the
  // members are destroyed, so the peer is not torn down while its handler still loops.
  ~HttpPluginTest() override { release_slow = true; }

  // Runs the first step alone: nothing is sent yet. The answer's value is the resource id when
  // resolved and the error text otherwise. A url in `config` is overwritten, while a method is
  // filled in as GET only when it is missing.
  testing::PluginAnswer fetch(const std::string& url, nlohmann::json config = nlohmann::json::object()) {
    config["url"] = url;
    if (!config.contains("method")) config["method"] = "GET";
    return call_plugin(*registry, "plugin:http|fetch", {{"clientConfig", config}});
  }

  // The peers have different loopback addresses, so a scope entry for one cannot cover the other.
  HttpPeer online{"127.0.0.8", HttpPeer::Scheme::Https};
  HttpPeer elsewhere{"127.0.0.9"};
  std::atomic<int> elsewhere_hits{0};
  std::atomic<bool> slow_asked{false};
  std::atomic<bool> release_slow{false};
  // A pointer, because the registry is built late in the constructor, from the authority of a peer
  // that is already running.
  std::unique_ptr<PluginRegistry> registry;
};

TEST_F(HttpPluginTest, AllowedRequestRoundTripsStatusHeadersAndBody) {
  // Null data on a GET must be accepted as a request without a body.
  const auto made = fetch(online.origin() + "/echo",
                          {{"headers", pairs({{"X-Test", "one"}, {"Authorization", "Bearer account-token"}})}, {"data", nullptr}});
  ASSERT_TRUE(made.resolved) << made.value;
  const auto rid = made.value;
  ASSERT_TRUE(rid.is_number_integer());

  const auto sent = call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}});
  ASSERT_TRUE(sent.resolved) << sent.value;
  EXPECT_EQ(sent.value["status"], 201);
  EXPECT_EQ(sent.value["statusText"], "Created");
  EXPECT_EQ(sent.value["url"], online.origin() + "/echo");
  // The answer repeats the id, which the body is then read with.
  EXPECT_EQ(sent.value["rid"], rid);
  const auto& headers = sent.value["headers"];
  // Looks for one pair and does not compare the whole list, as the server adds headers of its own,
  // such as the content length.
  EXPECT_NE(std::find(headers.begin(), headers.end(), nlohmann::json::array({"X-Echo", "one"})), headers.end())
      << sent.value["headers"];

  const auto body = call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(body.resolved);
  EXPECT_EQ(body.value, "hello Bearer account-token");
  // Reading the body drops the request.
  EXPECT_EQ(call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}}).value,
            "resource id " + rid.dump() + " is invalid");
}

TEST_F(HttpPluginTest, BodyAndRedirectInsideTheScope) {
  // The method is in lower case, yet the "got " prefix proves that the POST route answered.
  auto rid = fetch(online.origin() + "/echo", {{"method", "post"}, {"data", "abc"}}).value;
  ASSERT_TRUE(call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}}).resolved);
  EXPECT_EQ(call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}}).value, "got abc");

  // Data may also be a list of byte values: 120 and 121 are 'x' and 'y', so the server receives
  // "xy".
  rid = fetch(online.origin() + "/echo", {{"method", "POST"}, {"data", {120, 121}}}).value;
  ASSERT_TRUE(call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}}).resolved);
  EXPECT_EQ(call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}}).value, "got xy");

  // The answer describes the end of the redirect: status 201 and the /echo address, not the 302
  // and /moved.
  rid = fetch(online.origin() + "/moved").value;
  const auto sent = call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}});
  ASSERT_TRUE(sent.resolved) << sent.value;
  EXPECT_EQ(sent.value["status"], 201);
  EXPECT_EQ(sent.value["url"], online.origin() + "/echo");
}

TEST_F(HttpPluginTest, AddressOutsideTheScopeIsNeverDialled) {
  // Host and port are those of the allowed peer; the scheme alone puts this address outside the
  // scope.
  const std::string plain_http = "http://" + online.authority() + "/echo";
  for (const std::string& url : {elsewhere.origin() + "/", plain_http, std::string("https://127.0.0.9/"),
                                 std::string("file:///etc/passwd"), std::string("not a url")}) {
    // Refusal comes at the first step already, so no resource id is given out for these addresses.
    const auto made = fetch(url);
    EXPECT_FALSE(made.resolved) << url;
    EXPECT_EQ(made.value, "url not allowed on the configured scope: " + url);
  }
  // A redirect out of the scope is refused before it is followed.
  const auto rid = fetch(online.origin() + "/away").value;
  // The first step accepted /away, since that address is in the scope. The target becomes known
  // during the send, so the error comes from there and names the target, not the address first
  // asked for.
  const auto sent = call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}});
  EXPECT_FALSE(sent.resolved);
  EXPECT_EQ(sent.value, "url not allowed on the configured scope: " + elsewhere.origin() + "/");
  // Covers both the direct request and the redirect: a check made after connecting would have left
  // a hit here.
  EXPECT_EQ(elsewhere_hits, 0);
}

TEST_F(HttpPluginTest, BadRequestsAreRefused) {
  // In order: no url, a space in the method, a line break that would smuggle in a second header, a
  // header that is not a pair, and a byte value above 255.
  for (const auto& config : {
           nlohmann::json{{"method", "GET"}},
           nlohmann::json{{"url", online.origin() + "/echo"}, {"method", "GE T"}},
           nlohmann::json{{"url", online.origin() + "/echo"}, {"headers", pairs({{"X-Test", "a\r\nX-Injected: b"}})}},
           nlohmann::json{{"url", online.origin() + "/echo"}, {"headers", {"X-Test"}}},
           nlohmann::json{{"url", online.origin() + "/echo"}, {"data", {1, 300}}},
       }) {
    const auto made = call_plugin(*registry, "plugin:http|fetch", {{"clientConfig", config}});
    // A refusal at the first step is enough. Otherwise the value is a resource id, and the send
    // has to fail.
    if (!made.resolved) continue;
    // Some faults only show when the request is made; none may reach the peer.
    EXPECT_FALSE(call_plugin(*registry, "plugin:http|fetch_send", {{"rid", made.value}}).resolved) << config;
  }
  EXPECT_FALSE(call_plugin(*registry, "plugin:http|fetch", {}).resolved);
  // The id must be a number; the text "1" is not converted.
  EXPECT_FALSE(call_plugin(*registry, "plugin:http|fetch_send", {{"rid", "1"}}).resolved);
}

TEST_F(HttpPluginTest, BodyOverTheCapIsRefused) {
  // The size is unknown until the server answers, so this step succeeds and the send reports the
  // cap.
  const auto rid = fetch(online.origin() + "/large").value;
  const auto sent = call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}});
  EXPECT_FALSE(sent.resolved);
  EXPECT_EQ(sent.value, "The response is larger than 1024 bytes");
  // The refused transfer leaves no shortened body behind to be read.
  EXPECT_FALSE(call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}}).resolved);
}

TEST_F(HttpPluginTest, CancelDropsTheRequest) {
  // Cancelled before it was sent.
  auto rid = fetch(online.origin() + "/echo").value;
  EXPECT_TRUE(call_plugin(*registry, "plugin:http|fetch_cancel", {{"rid", rid}}).resolved);
  // A cancelled id gives the same error as one whose body has been read.
  EXPECT_EQ(call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}}).value,
            "resource id " + rid.dump() + " is invalid");

  // Cancelled while the server is still answering.
  rid = fetch(online.origin() + "/slow").value;
  // The send blocks until the server answers, so it needs its own thread. The lambda refers to
  // `rid`, which must therefore stay unchanged until the send has ended.
  auto sending = std::async(std::launch::async, [&] { return call_plugin(*registry, "plugin:http|fetch_send", {{"rid", rid}}); });
  // Without this wait the cancel could come before the send, which would then fail with the
  // invalid id message instead of "Request cancelled".
  ASSERT_TRUE(testing::eventually([&] { return slow_asked.load(); }));
  EXPECT_TRUE(call_plugin(*registry, "plugin:http|fetch_cancel", {{"rid", rid}}).resolved);
  // The server holds its answer until the send has ended: only the cancel can have ended it.
  const bool ended = sending.wait_for(testing::scaled(10s)) == std::future_status::ready;
  // Must come before the assertion: leaving the test destroys `sending`, and a future from
  // std::async waits there for its task, which might still hang on the server.
  release_slow = true;
  ASSERT_TRUE(ended);
  const auto sent = sending.get();
  EXPECT_FALSE(sent.resolved);
  EXPECT_EQ(sent.value, "Request cancelled");
  EXPECT_FALSE(call_plugin(*registry, "plugin:http|fetch_read_body", {{"rid", rid}}).resolved);
}

TEST(HttpTransfer, CredentialsStayWithTheirOrigin) {
  HttpPeer first{"127.0.0.10"};
  HttpPeer second{"127.0.0.11"};
  // The brackets make a missing header visible as "[]", distinct from an empty body.
  const auto show_authorization = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("[" + request.get_header_value("Authorization") + "]", "text/plain");
  };
  first.server().Get("/same", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/show"); });
  first.server().Get("/show", show_authorization);
  second.server().Get("/show", show_authorization);
  first.server().Get("/other", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(second.origin() + "/show");
  });
  first.start();
  second.start();

  // Allows every address, so that the origin rule alone decides what happens to the header.
  const auto any = [](const std::string&) { return true; };
  const TransferRequest request{.url = first.origin() + "/same", .headers = {{"Authorization", "Bearer t"}}};
  // /same redirects within one origin, so the header arrives at /show.
  EXPECT_EQ(perform_transfer(request, {}, any).body, "[Bearer t]");
  TransferRequest across = request;
  // Same headers, but the redirect now leads to the second peer: it is followed, and the header is
  // left behind.
  across.url = first.origin() + "/other";
  const auto response = perform_transfer(across, {}, any);
  EXPECT_EQ(response.url, second.origin() + "/show");
  EXPECT_EQ(response.body, "[]");

  TransferLimits no_redirects;
  // Zero redirects is not an error: the 302 itself comes back as the response.
  no_redirects.max_redirects = 0;
  EXPECT_EQ(perform_transfer(request, no_redirects, any).status, 302);
}

TEST(HttpTransfer, UpdateAddressesAreSecureOrLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const auto& [url, allowed] : {Case{"https://services.example/x", true}, Case{"http://127.0.0.7:8080/x", true},
                                     Case{"http://localhost:3000/", true}, Case{"http://[::1]:80/", true},
                                     Case{"http://services.example/x", false}, Case{"http://127.0.0.1.example/", false},
                                     Case{"http://user@127.0.0.1/", false}, Case{"http://10.0.0.1/", false},
                                     Case{"ftp://127.0.0.1/", false}, Case{"", false}}) {
    EXPECT_EQ(secure_or_loopback(url), allowed) << url;
  }
}

}  // namespace
}  // namespace quillon::platform
