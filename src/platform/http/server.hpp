#pragma once

// The HTTP core's entry point: the I/O context, the server and its options; the pieces live in
// message (request, reply), call (a request being served), routes, connection, listener, stream.
//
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
#include "platform/http/call.hpp"
#include "platform/http/message.hpp"
#include "platform/http/routes.hpp"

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
  // Open connections, long-lived streams excepted. At a cap a new connection sheds another one, or
  // is closed itself when none may go: first one whose peer has taken nothing of its reply for
  // `stalled_after`, then, from the peer that holds the most connections, one that waits for its
  // peer (idle, sending its header block or its body) or whose reply is going out, the oldest first.
  // A connection being handled is never shed, and a privileged one (ServerOptions) only for a
  // privileged newcomer from its own address.
  std::size_t connections = 256;
  // Connections of one peer address that are not privileged.
  std::size_t connections_per_peer = 64;
  // Kept for privileged connections: the others together hold at most `connections` minus this.
  std::size_t reserved_for_privileged = 0;
  std::chrono::milliseconds stalled_after{1'000};
  // Where a privileged peer shows itself only with its first request, from an address that others
  // may use too (a window's token, on loopback): a connection that has sent nothing yet is shed
  // only once no other one may go, whichever peer holds the most, so that the peer's new
  // connections live to send their first request beside many that hold a header open.
  bool new_connections_last = false;
  // Bytes of replies a peer may leave unread (sent, not acknowledged): past it, the next request
  // waits unread in the socket until the peer takes them, so pipelining requests and never reading
  // the replies holds no more than this.
  std::size_t unread_reply_bytes = 64 * 1024;
  // Long-lived streams (Server-Sent Events), counted apart from the connections above.
  std::size_t streams = 32;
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
  // Who is served first (a paired station, a window): see Limits::connections. Both are asked on an
  // I/O thread and must answer from memory. At accept: connections from this peer address are
  // privileged. At each request's header block, before its handler: the connection is privileged
  // from this request on.
  std::function<bool(std::string_view peer_address)> privileged_peer;
  std::function<bool(const Request&)> privileged_request;
  // Told of each refusal of the core once the request's header block is read (a body over its
  // cap, a sink that refused), before the refusal is written.
  std::function<void(const Request&, unsigned status, std::string_view text)> on_refusal;
  // The hooks above, like handlers, run only until the server stops: stop() waits for those under
  // way, so that they may reach what their owner destroys after it (a refusal that comes later is
  // written as plain text).
};

// Waits, at most `at_most`, until no request of any server of the process is being answered
// (its handler holds it, or its reply is going out); false when some still were.
bool wait_for_answers(std::chrono::milliseconds at_most);

class Server {
 public:
  Server(Core& core, ServerOptions options, Handler handler);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting. Throws quillon::Error whose text names the system's bind error.
  void start();
  // Stops accepting and ends this server's connections and streams; those whose request is
  // being answered end once their reply is out.
  void stop();
  std::uint16_t port() const;
  // Open connections and streams now (tests).
  std::size_t connection_count() const;
  std::size_t stream_count() const;

  // What accepts, admits and sheds this server's connections (listener.hpp).
  class Listener;

 private:
  std::shared_ptr<Listener> impl_;
};

}  // namespace quillon::platform::http
