#pragma once

// What a handler holds while it serves one request: the request, and the means to answer it,
// read its body or turn it into a long-lived stream.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/body.hpp"
#include "platform/http/message.hpp"

namespace quillon::platform::http {

class Connection;

// One request being served. Move-only; answer it exactly once, from any thread.
class Call {
 public:
  Call(Call&&) noexcept;
  Call& operator=(Call&&) noexcept;
  ~Call();  // answers 500 when nothing was answered

  const Request& request() const;

  // Answers now: the reply is written from the calling thread as far as the socket takes it
  // without waiting. When the request carried a body that was not read, the connection closes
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

}  // namespace quillon::platform::http
