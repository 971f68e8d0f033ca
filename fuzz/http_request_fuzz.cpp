// The HTTP core's request reading: request line, header block, Content-Length and chunked
// bodies, pipelining, body codings and multipart forms, sent over loopback as a peer would.
// Requests may be refused; the server must not crash, and must still answer afterwards.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "platform/http/server.hpp"

namespace {

namespace http = quillon::platform::http;
using namespace std::chrono_literals;

// Built on the first call and kept for the whole process, so inputs share one running server and
// its state carries over from one to the next. It is never deleted, so no server destructor runs
// at exit.
http::Server& server() {
  static http::Server* instance = [] {
    // Static, so the /form handler can use it without capturing it, long after this initializer
    // has returned. mkdtemp rewrites the X characters in place, hence the writable array.
    static const std::filesystem::path folder = [] {
      char name[] = "/tmp/quillon-fuzz-XXXXXX";
      return std::filesystem::path(mkdtemp(name));
    }();
    http::Routes routes;
    routes.add("GET", "/hello", [](http::Call call) { call.respond(http::text_reply(200, "hello")); });
    routes.add("POST", "/echo", [](http::Call call) {
      const auto coding = http::content_coding(call.request().header("Content-Encoding"));
      if (!coding) return call.respond(http::text_reply(415, "coding"));
      // Shared between the decoding sink and the completion callback, since the handler returns
      // before the callback needs the collected body.
      auto body = std::make_shared<http::MemorySink>();
      call.read_body(http::decoding_sink(*coding, 4096, body),
                     [body](http::Call call) { call.respond(http::text_reply(200, body->take())); });
    });
    routes.add("POST", "/form", [](http::Call call) {
      const auto boundary = http::multipart_boundary(call.request().header("Content-Type").value_or(""));
      if (!boundary) return call.respond(http::text_reply(415, "form"));
      auto form = std::make_shared<http::MultipartSink>(*boundary, folder);
      call.read_body(form, [form](http::Call call) { call.respond(http::text_reply(200, std::to_string(form->parts().size()))); });
    });
    // Answers without calling read_body, so the server must deal with a declared body that no
    // handler asked for.
    routes.add("POST", "/refuse", [](http::Call call) { call.respond(http::text_reply(401, "no")); });
    routes.add("GET", "/items/{id}", [](http::Call call) {
      call.respond(http::text_reply(200, call.request().path_parameter("id") +
                                             call.request().query_parameter("q").value_or("")));
    });
    http::ServerOptions options;
    options.limits.body = 8192;
    // These limits are well under the default one-second patience of exchange, so a stalled
    // request can time out in the server before the client gives up.
    options.limits.header_timeout = 200ms;
    options.limits.body_read_timeout = 200ms;
    options.limits.idle_timeout = 200ms;
    auto* made = new http::Server(http::Core::shared(), options, routes.handler());
    made->start();
    return made;
  }();
  return *instance;
}

int connect_to_server() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The first call to server() starts it, so the port is known before connect runs.
  address.sin_port = htons(server().port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

// Sends `bytes`, ends the sending side and reads until the server closes, `until` has arrived, or
// `patience` passes.
std::string exchange(std::string_view bytes, std::string_view until = {}, std::chrono::milliseconds patience = 1s) {
  const int fd = connect_to_server();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The server may refuse and close while bytes are still going out. MSG_NOSIGNAL turns the
    // resulting SIGPIPE, which would kill the fuzzer, into an error; the loop then stops and any
    // reply is still read.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The search covers all that was received, so an `until` split across two reads is still found.
  while (std::chrono::steady_clock::now() < deadline && (until.empty() || received.find(until) == std::string::npos)) {
    pollfd poll_fd{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop recheck the deadline, which can be overrun by
    // about one slice.
    if (::poll(&poll_fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

std::size_t inputs = 0;

}  // namespace

// An empty reply is accepted, since the server may close without answering. Otherwise only the
// first bytes are checked; later pipelined replies are not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever came before, the server still answers: a hang, not a loaded machine, runs out of time.
  if (++inputs % 64 == 0 && exchange("GET /hello HTTP/1.1\r\n\r\n", "hello", 60s).find("hello") == std::string::npos) {
    std::abort();
  }
  return reply.empty() || reply.starts_with("HTTP/1.1 ") ? 0 : (std::abort(), 0);
}

// Each seed is a whole connection's bytes, not one request, so some hold two requests back to
// back. The /refuse seed declares 100000 body bytes, above the 8192 limit, and sends three.
std::vector<std::string> fuzz_seeds() {
  return {
      "GET /hello HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /items/7?q=a%20b HTTP/1.1\r\n\r\nGET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
      "POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nTrailer: x\r\n\r\n",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\nGET /hello HTTP/1.1\r\n\r\n",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: xchunked\r\nContent-Length: 3\r\n\r\nabcGET /hello HTTP/1.1\r\n\r\n",
      "POST /echo HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 25\r\n\r\n"
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00",
      "POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
      "POST /form HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nTransfer-Encoding: chunked\r\n\r\n"
      "40\r\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"f\"\r\n\r\n\r\n"
      "10\r\n1234\r\n--XyZ--\r\n\r\n0\r\n\r\n",
      "POST /refuse HTTP/1.1\r\nContent-Length: 100000\r\n\r\nabc",
      "GET /hello HTTP/1.1\r\nX: " + std::string(100, 'x') + "\r\n\r\n",
  };
}
