#pragma once

// One accepted connection: reads each request's header block and body under their limits and
// time-outs, hands the request to the server's handler, writes the one reply, and keeps the
// connection for the next request, drains it before closing, or turns it into a stream.
// Internal to the core.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "platform/http/listener.hpp"
#include "platform/http/stream.hpp"

namespace quillon::platform::http {

// A connection's life. Every change happens on the connection's strand, with one exception: in
// Handling nothing is pending on the socket, and the Call's holder writes the reply from its own
// thread (a command's worker), up to the start of the next read (or of the wait for the peer to
// take the reply). The only strand work that can
// come meanwhile is close_now (shed, stop) and the timer's; these and write_response take the
// connection's turn, so that one of them acts at a time. The listener reads the state from other
// threads to choose what to shed.
//
// A reply is out once the peer has taken all but Limits::unread_reply_bytes of what it was sent:
// until then the connection stays Writing and the next request waits unread.
//
//   Idle ──bytes──► ReadingHeader ──header──► Handling ──reply──► Writing ──kept alive──► Idle
//                                              │    ▲                 └──otherwise──► Draining ──► Closed
//                                   read_body  ▼    │ whole body
//                                             ReadingBody
//   Handling ──start_stream──► Streaming
//   any state ──error, time-out, shed, refusal written──► Closed
enum class ConnectionState {
  Idle,           // kept alive, waiting for the next request
  ReadingHeader,  // between the first byte of a request and the end of its header block
  Handling,       // the handler holds the Call; nothing is pending on the socket
  ReadingBody,    // the body flows into the handler's sink
  Writing,        // the one reply goes out
  Draining,       // the reply is out; what the peer still sends is dropped before closing
  Streaming,      // a long-lived stream: chunks go out as they are queued
  Closed,
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using State = ConnectionState;

  Connection(std::shared_ptr<Server::Listener> server, boost::asio::ip::tcp::socket socket);
  ~Connection();

  // Reads what the peer sent with its connection, without waiting, and tells whether its first
  // request is privileged (ServerOptions::privileged_request), so that admission can tell a
  // window's new connection from a stranger's before the connection starts.
  bool first_request_privileged();
  void start();
  // Closes this connection soon (any thread).
  void shed();
  // The same, unless its request is being answered (the stop lets a finished request's reply out).
  void shed_unless_answering();
  void close_now();

  State state() const { return state_.load(); }
  // When the connection last moved (steady clock ticks): entered its state, or took a step of its
  // reply (a write done, the peer taking what was sent).
  std::int64_t progress() const { return progress_.load(); }
  // Accepted, and nothing of a first request has been read yet.
  bool fresh() const { return fresh_.load(); }
  // Accepted, and not a byte has come from the peer yet (what came with the connection is read at
  // admission, before the connection starts).
  bool silent() const { return silent_.load(); }
  const std::string& peer() const { return peer_address_; }
  Server::Listener::Entry entry;  // the listener's, under its mutex

  const Request& request() const { return request_; }

  // Call's side (any thread). A reply is written on the caller's thread.
  void respond(Response response);
  void read_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::optional<std::uint64_t> cap,
                 std::string too_large);
  std::shared_ptr<Call::Stream> start_stream(Response head, std::chrono::milliseconds interval, std::string heartbeat);

  // Stream handle's side (any thread).
  bool stream_send(std::string bytes);
  void stream_end();
  void stream_on_end(std::function<void()> callback);
  bool stream_open() const { return stream_.open.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  // Entering a state ends the deadline of the one before; the new state sets its own.
  void enter(State state);
  // The current wait (a read, a write) ends the connection when it lasts past `after`.
  void expire_in(Clock::duration after) { expire_at(Clock::now() + after); }
  void expire_at(Clock::time_point at);
  void arm_timer(Clock::time_point at);

  void next_request();
  void wait_idle();
  void read_header();
  void continue_header();
  template <typename Then>
  void read_more(Then then);
  void on_header(boost::beast::error_code error);

  void begin_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::uint64_t cap);
  void read_body_piece();
  // Refuses the `body`th body of the connection with `status` and `text` if it is still being
  // read, from any thread.
  void interrupt_body(std::uint64_t body, unsigned status, std::string text);
  Clock::duration body_read_wait() const;
  void check_chunk_size(std::uint64_t size, boost::beast::error_code& error);
  bool take_body_bytes(std::size_t got);
  template <typename Step>
  bool feed_sink(Step&& step);
  void finish_body();

  void refuse(unsigned status, std::string_view text);
  void write_response(Response response);
  void write_reply_from(std::size_t sent);
  void write_file_piece();
  void close_file();
  void after_reply(boost::beast::error_code error);
  void mark_progress();
  // Bytes sent that the peer has not acknowledged yet.
  std::size_t unread_reply_bytes();
  void await_reader();
  void drain_and_close();
  void drain_piece();

  void begin_stream(std::string head, std::chrono::milliseconds interval, std::string heartbeat);
  void write_stream();
  void watch_stream();
  void beat();
  void end_stream_now();

  std::shared_ptr<Server::Listener> server_;
  const Limits& limits_;
  // Held by write_response (whichever thread gives the reply), close_now and the timer's
  // handler. Recursive: a reply that fails, or the timer, ends the connection while holding it.
  std::recursive_mutex turn_;
  boost::asio::ip::tcp::socket socket_;
  // One timer for every deadline of the connection. A deadline later than the one the timer waits
  // for is only noted (the timer moves on to it when it fires), so that the usual request, whose
  // deadlines each come later than the last, sets no timer at all.
  boost::asio::steady_timer timer_;
  // Polls, while the peer leaves too much of the replies unread, for it to take them.
  boost::asio::steady_timer reader_poll_;
  std::chrono::milliseconds reader_poll_interval_{};
  std::size_t unread_before_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point timer_at_ = Clock::time_point::max();
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> parser_;
  Request request_;
  std::string peer_address_;
  std::uint16_t peer_port_ = 0;
  std::uint16_t local_port_ = 0;

  std::atomic<State> state_{State::Idle};
  std::atomic<std::int64_t> progress_{0};
  std::atomic<bool> fresh_{true};
  std::atomic<bool> silent_{true};
  std::size_t header_bytes_ = 0;
  Clock::time_point header_started_{};

  // Facts of the current request.
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool body_unread_ = false;  // it announced a body that has not been read whole

  // The body being read (ReadingBody).
  struct BodyRead {
    std::shared_ptr<BodySink> sink;
    std::function<void(Call)> done;
    std::uint64_t cap = 0;
    std::uint64_t received = 0;
    std::string too_large;
    Clock::time_point started{};
    bool chunk_over_cap = false;
    // A refusal asked for from outside while the body was read (interrupt_body).
    std::optional<std::pair<unsigned, std::string>> interruption;
  } body_;
  // Given to each request's parser; it holds it by reference.
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)> chunk_header_ =
      [this](std::uint64_t size, boost::beast::string_view, boost::beast::error_code& error) {
        check_chunk_size(size, error);
      };
  std::vector<char> piece_;

  // The reply being written (Writing, Draining).
  std::string reply_head_;
  std::string reply_body_;
  int file_fd_ = -1;
  std::uint64_t file_offset_ = 0;
  std::uint64_t file_left_ = 0;
  std::size_t drained_ = 0;

  StreamState stream_;
  // Bodies this connection began to read (the strand's).
  std::uint64_t bodies_begun_ = 0;
};

}  // namespace quillon::platform::http
