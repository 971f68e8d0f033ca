// A connection's state machine: header block, body, handling, the one reply, then the next
// request, a drain before closing, or a stream (stream.cpp). Also the Call a handler holds.

#include "platform/http/connection.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <fmt/format.h>

namespace quillon::platform::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

namespace {

// Body bytes handed to a sink per read, and file bytes per write.
constexpr std::size_t kPieceBytes = 16 * 1024;
// After a refusal that leaves a body unread, what is read and dropped so that the peer sees the
// reply rather than a reset: enough for a body just past the LAN routes' 2 MiB, which a peer that
// writes its whole body before it reads would otherwise see cut off on a slow machine.
constexpr std::size_t kDrainBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{2000};
// How often a connection whose peer leaves its replies unread looks again: soon at first (a peer
// that reads is usually done within a millisecond), then less often.
constexpr std::chrono::milliseconds kFirstReaderPoll{1};
constexpr std::chrono::milliseconds kLastReaderPoll{200};

// The method and target of `request`, with the target's path and query apart.
void set_request_line(Request& request, std::string_view method, std::string_view target) {
  request.method = method;
  request.target = target;
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  request.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

struct FramingRefusal {
  unsigned status;
  std::string_view text;
};

// A body is read only when its end is certain. Read as having no body, a transfer coding the core
// does not decode would let the bytes after the header block pass for a request of their own (one
// hidden behind it and answered), and a second framing beside the first leaves the end in doubt.
// The parser refuses most of these itself; what it lets through is refused here, and the
// connection ends with the reply.
std::optional<FramingRefusal> framing_refusal(const Request& request, unsigned version) {
  if (request.header_count("Transfer-Encoding") == 0) return std::nullopt;
  if (request.header_count("Content-Length") > 0) return FramingRefusal{400, "Content-Length with Transfer-Encoding"};
  if (version < 11) return FramingRefusal{400, "Transfer-Encoding in an HTTP/1.0 request"};
  const auto coding = request.header("Transfer-Encoding");
  if (!coding || !detail::iequals(*coding, "chunked")) {
    return FramingRefusal{501, "Transfer-Encoding not implemented: only chunked is read"};
  }
  return std::nullopt;
}

}  // namespace

Connection::Connection(std::shared_ptr<Server::Listener> server, tcp::socket socket)
    : server_(std::move(server)), limits_(server_->limits()), socket_(std::move(socket)),
      timer_(socket_.get_executor()), reader_poll_(socket_.get_executor()), buffer_(limits_.header_block + kPieceBytes) {
  beast::error_code ignored;
  const auto remote = socket_.remote_endpoint(ignored);
  auto address = remote.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  peer_address_ = address.to_string(ignored);
  peer_port_ = remote.port();
  local_port_ = socket_.local_endpoint(ignored).port();
  socket_.set_option(tcp::no_delay(true), ignored);
  // Replies are first written without waiting (write_response); the I/O context would make the
  // socket non-blocking at its first wait anyway.
  socket_.non_blocking(true, ignored);
  enter(State::Idle);
}

Connection::~Connection() {
  enter(State::Closed);
  server_->forget(this);
}

bool Connection::first_request_privileged() {
  if (!server_->options().privileged_request) return false;
  beast::error_code error;
  const std::size_t got = socket_.read_some(buffer_.prepare(kPieceBytes), error);
  if (error) return false;  // nothing yet (would block), or the peer went: the usual reads find out
  buffer_.commit(got);
  silent_ = false;
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits_.header_block));
  parser.eager(false);
  parser.put(buffer_.data(), error);
  if (!parser.is_header_done()) return false;
  Request request;
  set_request_line(request, parser.get().method_string(), parser.get().target());
  for (const auto& field : parser.get()) request.headers.emplace_back(field.name_string(), field.value());
  request.peer_address = peer_address_;
  request.peer_port = peer_port_;
  request.local_port = local_port_;
  return server_->request_privileged(request);
}

void Connection::start() {
  net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->next_request(); });
}

void Connection::shed() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void Connection::shed_unless_answering() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    // Its reply goes out first (the server has stopped, so the connection closes after it).
    std::lock_guard turn(self->turn_);
    const State now = self->state();
    if (now != State::Handling && now != State::Writing) self->close_now();
  });
}

namespace {

// Requests of every server of the process whose reply is being made or written.
struct Answering {
  std::mutex mutex;
  std::condition_variable none;
  std::size_t count = 0;
};

Answering& answering() {
  static Answering* counted = new Answering();  // connections may outlive static destruction
  return *counted;
}

bool is_answering(ConnectionState state) { return state == ConnectionState::Handling || state == ConnectionState::Writing; }

}  // namespace

bool wait_for_answers(std::chrono::milliseconds at_most) {
  Answering& counted = answering();
  std::unique_lock lock(counted.mutex);
  return counted.none.wait_for(lock, at_most, [&] { return counted.count == 0; });
}

void Connection::enter(State state) {
  const bool was = is_answering(state_.exchange(state));
  if (was != is_answering(state)) {
    Answering& counted = answering();
    std::lock_guard lock(counted.mutex);
    counted.count = was ? counted.count - 1 : counted.count + 1;
    if (counted.count == 0) counted.none.notify_all();
  }
  mark_progress();
  deadline_ = Clock::time_point::max();
}

void Connection::mark_progress() { progress_.store(Clock::now().time_since_epoch().count()); }

void Connection::expire_at(Clock::time_point at) {
  deadline_ = at;
  if (deadline_ < timer_at_) arm_timer(deadline_);
}

void Connection::arm_timer(Clock::time_point at) {
  timer_at_ = at;
  timer_.expires_at(at);
  // Weak: a waiting timer does not keep a connection that nothing else needs.
  timer_.async_wait([weak = weak_from_this(), at](beast::error_code error) {
    auto self = weak.lock();
    if (error || !self) return;
    // A worker writing a reply may be moving the deadline right now.
    std::lock_guard turn(self->turn_);
    if (self->timer_at_ != at) return;
    self->timer_at_ = Clock::time_point::max();
    if (self->state() == State::Closed || self->deadline_ == Clock::time_point::max()) return;
    if (self->deadline_ > Clock::now()) return self->arm_timer(self->deadline_);
    // The peer took too long: whatever waits on the socket ends with the connection.
    self->close_now();
  });
}

// A reply made on a command's worker is written by that worker, which then starts the next read:
// the I/O thread is not woken to take it.
void Connection::respond(Response response) { write_response(std::move(response)); }

void Connection::read_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done,
                           std::optional<std::uint64_t> cap, std::string too_large) {
  net::dispatch(socket_.get_executor(), [self = shared_from_this(), sink = std::move(sink), done = std::move(done),
                                         cap, too_large = std::move(too_large)]() mutable {
    self->body_.too_large = std::move(too_large);
    self->begin_body(std::move(sink), std::move(done), cap.value_or(self->limits_.body));
  });
}

// ---- Reading the header block ----------------------------------------------------------------

void Connection::next_request() {
  if (server_->stopped()) return close_now();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits_.header_block));
  // The cap of each body is applied by read_body, for chunked bodies too.
  parser_->body_limit(boost::none);
  body_ = BodyRead{};
  body_unread_ = false;
  keep_alive_ = false;
  head_only_ = false;
  request_ = Request{};
  if (buffer_.size() > 0) return read_header();
  wait_idle();
}

void Connection::wait_idle() {
  enter(State::Idle);
  expire_in(limits_.idle_timeout);
  socket_.async_read_some(buffer_.prepare(kPieceBytes), [self = shared_from_this()](beast::error_code error, std::size_t n) {
    if (error || self->state() != State::Idle) return self->close_now();
    self->buffer_.commit(n);
    self->read_header();
  });
}

// The parser's own header limit applies to each piece it is given, not to the block: the
// bytes it takes are counted here, across pieces. What is buffered already is parsed at once,
// without a round through the I/O context.
void Connection::read_header() {
  fresh_ = false;
  silent_ = false;
  enter(State::ReadingHeader);
  header_bytes_ = 0;
  header_started_ = Clock::now();
  continue_header();
}

void Connection::continue_header() {
  while (buffer_.size() > 0 && !parser_->is_header_done()) {
    beast::error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    header_bytes_ += used;
    if (header_bytes_ > limits_.header_block) return on_header(bhttp::error::header_limit);
    if (error == bhttp::error::need_more) break;
    if (error) return on_header(error);
    if (used == 0) break;
  }
  if (parser_->is_header_done()) return on_header({});
  // A header block that came whole needed no deadline.
  expire_at(header_started_ + limits_.header_timeout);
  read_more([self = shared_from_this()](beast::error_code error) {
    if (error) return self->on_header(error);
    self->continue_header();
  });
}

// Reads what the peer sends next into the buffer (which bounds it).
template <typename Then>
void Connection::read_more(Then then) {
  const std::size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) return then(bhttp::error::buffer_overflow);
  socket_.async_read_some(buffer_.prepare(std::min<std::size_t>(room, kPieceBytes)),
                          [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t n) {
                            if (self->state() == State::Closed) return;
                            self->buffer_.commit(n);
                            then(error);
                          });
}

void Connection::on_header(beast::error_code error) {
  if (error == bhttp::error::header_limit || error == bhttp::error::buffer_overflow) {
    return refuse(431, "Request header fields too large");
  }
  if (error == net::error::eof || error == bhttp::error::end_of_stream || error == beast::error::timeout ||
      error == net::error::operation_aborted || error == net::error::connection_reset) {
    return close_now();
  }
  if (error) return refuse(400, "Malformed request");

  const auto& header = parser_->get();
  const std::string_view method = header.method_string();
  const std::string_view target = header.target();
  if (method.size() + target.size() + 10 > limits_.request_line) return refuse(414, "Request line too long");
  std::size_t count = 0;
  for (const auto& field : header) {
    if (++count > limits_.header_count) return refuse(431, "Too many header fields");
    if (field.name_string().size() + field.value().size() + 4 > limits_.header_field) {
      return refuse(431, "Header field too large");
    }
    request_.headers.emplace_back(field.name_string(), field.value());
  }
  set_request_line(request_, method, target);
  request_.peer_address = peer_address_;
  request_.peer_port = peer_port_;
  request_.local_port = local_port_;
  if (const auto refusal = framing_refusal(request_, header.version())) return refuse(refusal->status, refusal->text);
  request_.has_body = !parser_->is_done();
  if (request_.has_body && !parser_->chunked() && parser_->content_length()) {
    request_.content_length = *parser_->content_length();
  }
  body_unread_ = request_.has_body;
  keep_alive_ = header.keep_alive();
  head_only_ = header.method() == bhttp::verb::head;

  server_->note_request(this, request_);
  enter(State::Handling);
  server_->guarded([&] { server_->handler()(Call(shared_from_this())); });
}

// ---- Reading the body ------------------------------------------------------------------------

void Connection::begin_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::uint64_t cap) {
  if (state() != State::Handling) return;
  body_.sink = std::move(sink);
  body_.done = std::move(done);
  body_.cap = cap;
  if (!body_unread_) return finish_body();
  if (request_.content_length && *request_.content_length > cap) return refuse(413, body_.too_large);
  body_.chunk_over_cap = false;
  parser_->on_chunk_header(chunk_header_);
  body_.started = Clock::now();
  enter(State::ReadingBody);
  body_.sink->accept_interrupt([weak = weak_from_this(), body = ++bodies_begun_](unsigned status, std::string text) {
    if (auto self = weak.lock()) self->interrupt_body(body, status, std::move(text));
  });
  piece_.resize(kPieceBytes);
  const auto expect = request_.header("Expect");
  if (expect && detail::iequals(*expect, "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    expire_in(limits_.write_timeout);
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error || self->state() != State::ReadingBody) return self->close_now();
                       self->read_body_piece();
                     });
    return;
  }
  read_body_piece();
}

// Body bytes go from the buffer through the parser (which removes chunked framing) into
// `piece_`, and from there to the sink; the socket is read only when the buffer runs dry.
void Connection::read_body_piece() {
  while (!parser_->is_done()) {
    auto& body = parser_->get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    body.more = true;
    if (buffer_.size() == 0) break;
    beast::error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == bhttp::error::need_buffer) error = {};
    if (error && error != bhttp::error::need_more) {
      return body_.chunk_over_cap ? refuse(413, body_.too_large) : refuse(400, "Malformed request body");
    }
    const std::size_t got = piece_.size() - body.size;
    if (got > 0 && !take_body_bytes(got)) return;
    if (error == bhttp::error::need_more || (used == 0 && got == 0)) break;
  }
  if (parser_->is_done()) {
    body_unread_ = false;  // read whole: the connection can carry the next request
    return finish_body();
  }
  const auto wait = body_read_wait();
  // Behind its pace already: dropped like an idle connection, without a reply.
  if (wait <= Clock::duration::zero()) return close_now();
  expire_in(wait);
  read_more([self = shared_from_this()](beast::error_code error) {
    if (self->state() != State::ReadingBody) return;  // closed meanwhile
    if (self->body_.interruption) {
      auto [status, text] = std::move(*self->body_.interruption);
      return self->refuse(status, text);
    }
    // The buffer holds nothing but a chunk line or trailer that does not end.
    if (error == bhttp::error::buffer_overflow) return self->refuse(413, self->body_.too_large);
    if (error) return self->close_now();
    self->read_body_piece();
  });
}

// The read under way is cut short, so that the refusal is written from its completion as every
// refusal of the core is (nothing else pending on the socket). Waiting for "100 Continue" to go out,
// the connection ends without a reply.
void Connection::interrupt_body(std::uint64_t body, unsigned status, std::string text) {
  net::post(socket_.get_executor(), [self = shared_from_this(), body, status, text = std::move(text)]() mutable {
    if (self->state() != State::ReadingBody || self->bodies_begun_ != body || self->body_.interruption) return;
    self->body_.interruption.emplace(status, std::move(text));
    beast::error_code ignored;
    self->socket_.cancel(ignored);
  });
}

// How long the next read of the body may wait: the read time-out, cut short where the body as a
// whole would fall behind the minimum pace (a peer that sends a byte now and then holds no
// connection for long).
Connection::Clock::duration Connection::body_read_wait() const {
  const Clock::duration timeout = limits_.body_read_timeout;
  if (limits_.body_min_bytes_per_second == 0) return timeout;
  const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(body_.received) / static_cast<double>(limits_.body_min_bytes_per_second)));
  const auto due = body_.started + limits_.body_grace + earned;
  return std::min(timeout, due - Clock::now());
}

// A chunk that announces more than the cap leaves room for is refused before its bytes are read.
void Connection::check_chunk_size(std::uint64_t size, beast::error_code& error) {
  if (size <= body_.cap - std::min(body_.received, body_.cap)) return;
  body_.chunk_over_cap = true;
  error = bhttp::error::body_limit;
}

// Counts `got` bytes of `piece_` against the cap and hands them to the sink.
bool Connection::take_body_bytes(std::size_t got) {
  body_.received += got;
  if (body_.received > body_.cap) {
    refuse(413, body_.too_large);
    return false;
  }
  return feed_sink([&] { body_.sink->write(std::string_view(piece_.data(), got)); });
}

template <typename Step>
bool Connection::feed_sink(Step&& step) {
  try {
    // A sink may reach what the server's owner destroys once the server has stopped.
    if (server_->guarded_step(step)) return true;
    close_now();
    return false;
  } catch (const RequestRefused& refusal) {
    refuse(refusal.status(), refusal.what());
  } catch (const std::exception& failure) {
    // Each of a peer's bodies may meet it (a full disk): a line a minute for the peer.
    logging::peer_lines().write(logging::Level::Error, kLogTarget, peer_address_, "bodies that could not be stored", [&] {
      return fmt::format("{}: reading a body failed: {}", server_->options().name, failure.what());
    });
    refuse(500, "The request body could not be stored");
  }
  return false;
}

void Connection::finish_body() {
  if (!feed_sink([&] { body_.sink->finish(); })) return;
  piece_.clear();
  piece_.shrink_to_fit();
  enter(State::Handling);
  auto done = std::move(body_.done);
  body_.sink.reset();
  if (done) server_->guarded([&] { done(Call(shared_from_this())); });
}

// ---- Writing the reply -----------------------------------------------------------------------

// A refusal of the core: the reply, then the connection ends. Refusals come from completed
// reads, so nothing is pending on the socket.
void Connection::refuse(unsigned status, std::string_view text) {
  const State now = state();
  if (now != State::ReadingHeader && now != State::Handling && now != State::ReadingBody) return close_now();
  enter(State::Handling);
  // What the sink holds (a partial file) goes before the peer hears of the refusal.
  body_.sink.reset();
  body_.done = nullptr;
  const auto& noted = server_->options().on_refusal;
  if (noted && !request_.method.empty()) server_->guarded([&] { noted(request_, status, text); });
  Response response = server_->refusal_reply(status, text);
  response.close = true;
  write_response(std::move(response));
}

// The one way a reply is written: only while its request is being handled, once, on the thread
// that gives it (the strand for the core's refusals and inline handlers, else the handler's own).
void Connection::write_response(Response response) {
  std::lock_guard turn(turn_);
  if (state() != State::Handling) return;
  enter(State::Writing);
  const bool keep = keep_alive_ && !response.close && !body_unread_ && !server_->stopped();
  keep_alive_ = keep;
  const bool no_body = response.status == 204 || response.status == 304 || (response.status >= 100 && response.status < 200);

  std::uint64_t length = response.body.size();
  int fd = -1;
  if (response.file && !no_body) {
    fd = ::open(response.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      response = server_->refusal_reply(404, "Not found");
      length = response.body.size();
    } else {
      length = response.file->length;
    }
  }
  reply_head_.clear();
  detail::append_head(reply_head_, response.status, response.headers);
  if (!no_body) fmt::format_to(std::back_inserter(reply_head_), "Content-Length: {}\r\n", length);
  reply_head_ += keep ? "" : "Connection: close\r\n";
  if (keep && parser_->get().version() == 10) reply_head_ += "Connection: keep-alive\r\n";
  reply_head_ += "\r\n";
  reply_body_ = (no_body || head_only_ || fd >= 0) ? std::string() : std::move(response.body);
  if (fd >= 0 && head_only_) {
    ::close(fd);
    fd = -1;
  }

  expire_in(limits_.write_timeout);
  if (fd >= 0) {
    file_fd_ = fd;
    file_offset_ = response.file->offset;
    file_left_ = length;
    net::async_write(socket_, net::buffer(reply_head_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error || self->state() != State::Writing) return self->close_now();
      self->write_file_piece();
    });
    return;
  }
  std::size_t sent = 0;
  // Most replies fit the socket's buffer: written at once, the connection goes on to its next
  // read without a round through the I/O context. A request buffered behind this one takes that
  // round, so that pipelined requests never nest and the next request is always parsed and
  // handled on the strand, never on a worker.
  if (buffer_.size() == 0) {
    beast::error_code error;
    sent = socket_.write_some(std::array{net::buffer(reply_head_), net::buffer(reply_body_)}, error);
    if (error && error != net::error::would_block && error != net::error::try_again) return close_now();
    if (sent == reply_head_.size() + reply_body_.size()) return after_reply({});
  }
  write_reply_from(sent);
}

void Connection::write_reply_from(std::size_t sent) {
  const std::size_t head_from = std::min(sent, reply_head_.size());
  const std::size_t body_from = sent - head_from;
  const std::array<net::const_buffer, 2> rest{net::buffer(reply_head_) + head_from, net::buffer(reply_body_) + body_from};
  net::async_write(socket_, rest, [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (self->state() != State::Writing) return self->close_now();
    self->after_reply(error);
  });
}

void Connection::write_file_piece() {
  if (file_left_ == 0) {
    close_file();
    return after_reply({});
  }
  piece_.resize(kPieceBytes);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file_left_, piece_.size()));
  const ssize_t got = ::pread(file_fd_, piece_.data(), want, static_cast<off_t>(file_offset_));
  if (got <= 0) {
    // The file shrank under the reply: the length sent can no longer be met.
    close_file();
    return close_now();
  }
  file_offset_ += static_cast<std::uint64_t>(got);
  file_left_ -= static_cast<std::uint64_t>(got);
  expire_in(limits_.write_timeout);
  net::async_write(socket_, net::buffer(piece_.data(), static_cast<std::size_t>(got)),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     if (error || self->state() != State::Writing) {
                       self->close_file();
                       return self->close_now();
                     }
                     self->mark_progress();
                     self->write_file_piece();
                   });
}

void Connection::close_file() {
  if (file_fd_ >= 0) ::close(file_fd_);
  file_fd_ = -1;
  piece_.clear();
  piece_.shrink_to_fit();
}

void Connection::after_reply(beast::error_code error) {
  reply_head_.clear();
  reply_body_.clear();
  reply_body_.shrink_to_fit();
  if (error) return close_now();
  if (!keep_alive_) return drain_and_close();
  mark_progress();
  unread_before_ = SIZE_MAX;
  reader_poll_interval_ = kFirstReaderPoll;
  await_reader();
}

std::size_t Connection::unread_reply_bytes() {
  int queued = 0;
  if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

// The next request is read only once the peer has taken enough of the replies: one that pipelines
// requests and never reads holds a bounded reply, and shows as stalled to the listener.
void Connection::await_reader() {
  const std::size_t unread = unread_reply_bytes();
  if (unread <= limits_.unread_reply_bytes) return next_request();
  if (unread < unread_before_) {
    mark_progress();
    expire_in(limits_.write_timeout);
  }
  unread_before_ = unread;
  reader_poll_.expires_after(reader_poll_interval_);
  reader_poll_interval_ = std::min(reader_poll_interval_ * 2, kLastReaderPoll);
  reader_poll_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->state() != State::Writing) return;
    self->await_reader();
  });
}

// Ends the sending side, then reads and drops what the peer still sends for a short while,
// so that the reply reaches it before the connection closes.
void Connection::drain_and_close() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  enter(State::Draining);
  drained_ = 0;
  expire_in(kDrainTime);
  drain_piece();
}

void Connection::drain_piece() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t n) {
    self->drained_ += n;
    if (error || self->drained_ > kDrainBytes) return self->close_now();
    self->drain_piece();
  });
}

void Connection::close_now() {
  std::unique_lock turn(turn_);
  const State was = state();
  if (was == State::Closed) return;
  enter(State::Closed);
  timer_.cancel();
  reader_poll_.cancel();
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  close_file();
  body_.sink.reset();
  body_.done = nullptr;
  turn.unlock();
  if (was == State::Streaming) end_stream_now();
}

// ---- Call ------------------------------------------------------------------------------------

Call::Call(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
Call::Call(Call&&) noexcept = default;
Call& Call::operator=(Call&& other) noexcept {
  if (this != &other) {
    if (connection_) connection_->respond(text_reply(500, "No answer"));
    connection_ = std::move(other.connection_);
  }
  return *this;
}
Call::~Call() {
  if (connection_) connection_->respond(text_reply(500, "No answer"));
}

const Request& Call::request() const { return connection_->request(); }

void Call::respond(Response response) {
  if (!connection_) return;
  auto connection = std::move(connection_);
  connection->respond(std::move(response));
}

void Call::read_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::optional<std::uint64_t> cap,
                     std::string too_large) {
  if (!connection_) return;
  auto connection = std::move(connection_);
  connection->read_body(std::move(sink), std::move(done), cap, std::move(too_large));
}

std::shared_ptr<Call::Stream> Call::start_stream(Response head, std::chrono::milliseconds heartbeat_interval,
                                                 std::string heartbeat) {
  if (!connection_) return nullptr;
  auto connection = std::move(connection_);
  return connection->start_stream(std::move(head), heartbeat_interval, std::move(heartbeat));
}

}  // namespace quillon::platform::http
