// Long-lived streams (Server-Sent Events): a connection past its head sends chunks queued from
// any thread, a heartbeat while nothing else goes out, and ends when its peer goes or the
// handle is dropped.

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "platform/http/connection.hpp"

namespace quillon::platform::http {

namespace net = boost::asio;
namespace beast = boost::beast;

namespace {

// Turns a connection that is handling a request into a chunked Server-Sent Events stream and gives
// its caller a handle to it. Senders on any thread frame their bytes and queue them under the
// stream's mutex; the socket's executor takes them off one by one, each finished write starting
// the next. A pending read notices the peer leaving and a timer fills silences with the heartbeat.
// The handle holds the connection alive, and dropping its last copy ends the stream;
// end_stream_now then refuses further sends and runs the end callback.
class StreamHandle : public Call::Stream {
 public:
  explicit StreamHandle(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~StreamHandle() override { connection_->stream_end(); }
  bool send(std::string bytes) override { return connection_->stream_send(std::move(bytes)); }
  bool open() const override { return connection_->stream_open(); }
  void on_end(std::function<void()> callback) override { connection_->stream_on_end(std::move(callback)); }
  void end() override { connection_->stream_end(); }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<Call::Stream> Connection::start_stream(Response head, std::chrono::milliseconds interval,
                                                       std::string heartbeat) {
  // On refusal the 503 is already the call's answer, so a caller that gets null must not respond
  // again.
  if (!server_->promote_to_stream(this)) {
    respond(server_->refusal_reply(503, "Too many open streams"));
    return nullptr;
  }
  // Open before the head is written, so the caller can queue chunks as soon as it has the handle.
  stream_.open = true;
  auto handle = std::make_shared<StreamHandle>(shared_from_this());
  std::string bytes;
  detail::append_head(bytes, head.status, head.headers);
  bytes += "Transfer-Encoding: chunked\r\n\r\n";
  net::dispatch(socket_.get_executor(), [self = shared_from_this(), bytes = std::move(bytes), interval,
                                         heartbeat = std::move(heartbeat)]() mutable {
    self->begin_stream(std::move(bytes), interval, std::move(heartbeat));
  });
  return handle;
}

void Connection::begin_stream(std::string head, std::chrono::milliseconds interval, std::string heartbeat) {
  // The connection may have ended between start_stream and this step.
  if (state() != State::Handling) return close_now();
  enter(State::Streaming);
  stream_.heartbeat_interval = interval;
  stream_.heartbeat = std::move(heartbeat);
  {
    std::lock_guard lock(stream_.mutex);
    // At the front, because chunks may have been queued already and the head must precede them.
    // Its size is not added to `queued`.
    stream_.queue.push_front(std::move(head));
    stream_.writing = true;
  }
  write_stream();
  watch_stream();
  if (interval.count() > 0) {
    stream_.heartbeat_timer.emplace(socket_.get_executor());
    beat();
  }
}

bool Connection::stream_send(std::string bytes) {
  // A chunk of size zero would mark the end of the chunked body, so empty bytes are never framed.
  if (bytes.empty()) return stream_.open;
  // The size is in hexadecimal and counts the payload alone: 26 bytes go out as "1a", a line
  // break, the bytes and a line break.
  std::string chunk = fmt::format("{:x}\r\n", bytes.size());
  chunk += bytes;
  chunk += "\r\n";
  bool start = false;
  {
    std::lock_guard lock(stream_.mutex);
    if (!stream_.open) return false;
    if (stream_.queued + chunk.size() > limits_.body) {
      // The peer does not read: drop it rather than queue without end.
      net::post(socket_.get_executor(), [self = shared_from_this()] { self->close_now(); });
      return false;
    }
    stream_.queued += chunk.size();
    stream_.queue.push_back(std::move(chunk));
    // Only the send that finds no write under way starts one; the others leave their chunk to
    // write_stream's completion.
    if (!stream_.writing) start = stream_.writing = true;
  }
  if (start) net::post(socket_.get_executor(), [self = shared_from_this()] { self->write_stream(); });
  return true;
}

void Connection::write_stream() {
  if (state() != State::Streaming) return;
  {
    std::lock_guard lock(stream_.mutex);
    if (stream_.queue.empty()) {
      stream_.writing = false;
      deadline_ = Clock::time_point::max();  // a quiet stream has no deadline
      return;
    }
    // async_write only refers to its bytes, so they stay in this member until it completes.
    stream_.writing_now = std::move(stream_.queue.front());
    stream_.queue.pop_front();
    // The head was never counted: with `queued` at 0, subtracting its size would wrap around to a
    // huge number.
    stream_.queued -= std::min(stream_.queued, stream_.writing_now.size());
  }
  stream_.last_write = Clock::now();
  expire_in(limits_.write_timeout);
  net::async_write(socket_, net::buffer(stream_.writing_now), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error || self->state() != State::Streaming) return self->close_now();
    self->write_stream();
  });
}

// A stream's peer sends nothing more; a read that ends means it went away.
void Connection::watch_stream() {
  socket_.async_read_some(net::buffer(stream_.watch_buffer),
                                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) return self->close_now();
                                     self->watch_stream();
                                   });
}

void Connection::beat() {
  stream_.heartbeat_timer->expires_after(stream_.heartbeat_interval);
  stream_.heartbeat_timer->async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->state() != State::Streaming) return;
    // Checked once per interval, so a silence can last nearly two: with 10 s and a write at second
    // 1, the check at 10 sees 9 s and the one at 20 sends.
    if (Clock::now() - self->stream_.last_write >= self->stream_.heartbeat_interval) {
      self->stream_send(self->stream_.heartbeat);
    }
    self->beat();
  });
}

void Connection::stream_end() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->state() != State::Streaming) return;
    // The closing chunk, then the connection ends.
    static constexpr std::string_view kLast = "0\r\n\r\n";
    self->expire_in(std::chrono::seconds(1));
    net::async_write(self->socket_, net::buffer(kLast.data(), kLast.size()),
                     [self](beast::error_code, std::size_t) { self->close_now(); });
  });
}

void Connection::stream_on_end(std::function<void()> callback) {
  bool now = false;
  {
    std::lock_guard lock(stream_.mutex);
    if (stream_.open) stream_.end_callback = std::move(callback);
    else now = true;
  }
  // Run outside the lock, on the caller's thread, since the callback may use the stream again.
  if (now && callback) server_->guarded(callback);
}

// From close_now: the stream is over; its end callback runs once.
void Connection::end_stream_now() {
  if (stream_.heartbeat_timer) stream_.heartbeat_timer->cancel();
  std::function<void()> callback;
  {
    std::lock_guard lock(stream_.mutex);
    // Cleared under the mutex that stream_send checks it with, so no chunk can join the queue
    // after it is emptied.
    stream_.open = false;
    stream_.queue.clear();
    stream_.queued = 0;
    // Taking the callback out also frees what it captured, which may include the handle itself
    // through a subscription.
    callback = std::move(stream_.end_callback);
    stream_.end_callback = nullptr;
  }
  if (callback) server_->guarded(callback);
}

}  // namespace quillon::platform::http
