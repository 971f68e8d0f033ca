#pragma once

// The HTTP core under the interface server and the LAN server: one I/O context with a few
// threads, no thread per connection, every request bounded before it is accepted.
//
// Usage:
//
//   http::Core core;                                    // its threads run until stop()
//   http::Routes routes;
//   routes.add("GET", "/discover", [](http::Call call) { call.respond(http::json_reply(200, "null")); });
//   routes.add("POST", "/message", [](http::Call call) {
//     auto body = std::make_shared<http::MemorySink>();
//     // The header block is read; nothing of the body yet. Refuse here (401/403/415) to
//     // answer before any body byte is accepted.
//     call.read_body(body, [body](http::Call call) {          // called once the whole body is in
//       spawn_task([call = std::move(call), text = body->take()]() mutable {
//         call.respond(http::json_reply(200, "null"));        // from any thread, exactly once
//       });
//     });
//   });
//   routes.add("DELETE", "/visits/paused/{visit_id}", [](http::Call call) {
//     const std::string id = call.request().path_parameter("visit_id");
//     ...
//   });
//   http::ServerOptions options{.address = "0.0.0.0", .port = 8866};
//   http::Server server(core, options, routes.handler());
//   server.start();                                     // throws quillon::Error naming the bind error
//
// A handler runs on an I/O thread: it must not block (database work goes to spawn_task). A Call
// that is dropped without an answer is answered 500. A refusal of the core (a request over a
// limit, a body over its cap, a body sink that throws RequestRefused) is written with
// ServerOptions::refusal_reply and, when the body was not read whole, ends the connection.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/body.hpp"

namespace quillon::platform::http {

// What each request and connection may take. The defaults suit a server on a clinic network.
struct Limits {
  std::size_t request_line = 8 * 1024;
  std::size_t header_field = 8 * 1024;  // one header line, name and value
  std::size_t header_block = 32 * 1024; // request line and all header lines
  std::size_t header_count = 64;
  // Bytes of body as received (after chunked framing is removed) when a route does not name
  // its own cap in read_body. Content-Length and chunked bodies alike.
  std::uint64_t body = 2 * 1024 * 1024;
  // From the first byte of a request to the end of its header block.
  std::chrono::milliseconds header_timeout{10'000};
  // Each read of the body (a body that stops arriving for this long is dropped).
  std::chrono::milliseconds body_read_timeout{15'000};
  // The slowest a body may arrive once `body_grace` has passed since its first read: a body
  // trickled in below this pace is dropped, however often its bytes come. 0: no pace.
  std::uint64_t body_min_bytes_per_second = 8 * 1024;
  std::chrono::milliseconds body_grace{10'000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idle_timeout{30'000};
  // Writing one reply (or one event of a stream) to a peer that reads too slowly.
  std::chrono::milliseconds write_timeout{30'000};
  // Open connections, long-lived streams excepted. At a cap a new connection sheds one that waits
  // for its peer (idle, sending its header block or its body), taken from the peer that holds the
  // most connections, the oldest first; when none waits it is closed itself.
  std::size_t connections = 256;
  std::size_t connections_per_peer = 64;
  // Long-lived streams (Server-Sent Events), counted apart from the connections above.
  std::size_t streams = 32;
};

struct Request;

// A reply. Header names are sent as given; Content-Length is computed by the core.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in place of `body` when set (and not HEAD): bytes [offset, offset + length) of a regular file, read
  // in small pieces as the peer takes them.
  struct FileRange {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<FileRange> file;
  // Ends the connection after this reply.
  bool close = false;

  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// `status` with `json_text` as an "application/json" body.
Response json_reply(unsigned status, std::string json_text);
// `status` with `text` as a "text/plain; charset=utf-8" body.
Response text_reply(unsigned status, std::string text);

// `text` with its %XX escapes decoded ('+' as a space when `plus_is_space`); nothing when an
// escape is malformed.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing cut short).
bool valid_utf8(std::string_view text);

// A request once its header block is read. Views into it live as long as the Call.
struct Request {
  std::string_view method;  // as sent, e.g. "GET"
  std::string_view target;  // as sent, e.g. "/ipc/get_settings?x=1"
  std::string_view path;    // target up to '?', not decoded
  std::string_view query;   // after '?', not decoded ("" when none)
  std::string peer_address; // dotted IPv4 (an IPv4-mapped IPv6 peer is given as IPv4) or IPv6 text
  std::uint16_t peer_port = 0;
  std::uint16_t local_port = 0;
  std::vector<std::pair<std::string_view, std::string_view>> headers;  // in order, as sent
  // Set when the request announces a body: its Content-Length, or nothing for chunked.
  bool has_body = false;
  std::optional<std::uint64_t> content_length;
  std::vector<std::pair<std::string, std::string>> path_parameters;  // filled by Routes

  // How many header lines carry `name` (case-insensitive).
  std::size_t header_count(std::string_view name) const;
  // The value of `name` when exactly one header line carries it.
  std::optional<std::string_view> header(std::string_view name) const;
  // The percent-decoded value ('+' is a space) of `name` when the query carries it exactly once.
  std::optional<std::string> query_parameter(std::string_view name) const;
  // A `{name}` segment of the route's pattern ("" when there is none).
  std::string path_parameter(std::string_view name) const;
};

class Connection;

// One request being served. Move-only; answer it exactly once, from any thread.
class Call {
 public:
  Call(Call&&) noexcept;
  Call& operator=(Call&&) noexcept;
  ~Call();  // answers 500 when nothing was answered

  const Request& request() const;

  // Answers now. When the request carried a body that was not read, the connection closes
  // after the reply (nothing of the body is read into memory).
  void respond(Response response);

  // Accepts the body into `sink`, at most `cap` bytes as received (default: Limits::body),
  // then calls `done` on an I/O thread. A refusal (over the cap, a chunk whose size line asks for
  // more than the cap leaves, a bad chunk, the sink throwing RequestRefused) is answered by the
  // core and `done` is not called; a body that stops arriving or falls behind the minimum pace
  // ends the connection without a reply. Sends
  // "100 Continue" first when the peer expects it. A request without a body calls `done` at once
  // after sink->finish().
  // `too_large` is the text of the 413 refusal when the body passes `cap`.
  void read_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done,
                 std::optional<std::uint64_t> cap = std::nullopt, std::string too_large = "Payload too large");

  // Long-lived stream (Server-Sent Events): sends the status line and `headers` (no length;
  // the stream ends when the connection does) and turns the connection into a stream, which no
  // longer counts against Limits::connections. Null when Limits::streams are open already (the
  // call is then answered 503).
  // While nothing else is sent for `heartbeat_interval`, `heartbeat` is sent (an SSE comment
  // keeps intermediaries open and shows a peer that went away). 0 turns it off.
  class Stream;
  std::shared_ptr<Stream> start_stream(Response head, std::chrono::milliseconds heartbeat_interval = {},
                                       std::string heartbeat = {});

 private:
  friend class Connection;
  explicit Call(std::shared_ptr<Connection> connection);
  std::shared_ptr<Connection> connection_;
};

// The sending end of a long-lived stream. Thread-safe.
class Call::Stream {
 public:
  virtual ~Stream() = default;
  // Queues bytes (sent as one chunk); false once the stream has ended (peer gone, server
  // stopping, write timed out). A peer that falls more than Limits::body bytes behind is dropped.
  virtual bool send(std::string bytes) = 0;
  virtual bool open() const = 0;
  // Called once when the stream ends, on an I/O thread (set before sending).
  virtual void on_end(std::function<void()> callback) = 0;
  virtual void end() = 0;
};

using Handler = std::function<void(Call)>;

// Exact routes by method and path; a pattern segment "{name}" matches one non-empty segment and
// a pattern ending in "*" matches any rest. Routes are tried in the order added; a path that
// matches no route goes to the fallback (default: 404 with an empty body), as does a known path
// with another method.
class Routes {
 public:
  Routes& add(std::string method, std::string pattern, Handler handler);
  Routes& fallback(Handler handler);
  // The handler to give a Server (copies the table).
  Handler handler() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    bool rest = false;
    Handler handler;
  };
  std::vector<Route> routes_;
  Handler fallback_;
};

// The I/O context and its threads, shared by the servers of the process.
class Core {
 public:
  explicit Core(std::size_t threads = 2);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  // Ends every connection and joins the threads.
  void stop();
  // Runs `job` on an I/O thread (short, non-blocking work only).
  void post(std::function<void()> job);
  // The process's core (one I/O thread), made on first use and never destroyed.
  static Core& shared();

  class Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  Limits limits;
  // How the core's own refusals are written (status 400, 408, 413, 414, 431, 503...).
  std::function<Response(unsigned status, std::string_view text)> refusal_reply =
      [](unsigned status, std::string_view text) { return text_reply(status, std::string(text)); };
  // Name used in log lines.
  std::string name = "http";
};

class Server {
 public:
  Server(Core& core, ServerOptions options, Handler handler);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting. Throws quillon::Error whose text names the system's bind error.
  void start();
  // Stops accepting and ends this server's connections and streams.
  void stop();
  std::uint16_t port() const;
  // Open connections and streams now (tests).
  std::size_t connection_count() const;
  std::size_t stream_count() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillon::platform::http
