#include "platform/http/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/json/utf8.hpp"
#include "utils/log.hpp"

namespace quillon::platform::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::http";
// Body bytes handed to a sink per read, and file bytes per write.
constexpr std::size_t kPieceBytes = 16 * 1024;
// After a refusal that leaves a body unread, what is read and dropped so that the peer sees the
// reply rather than a reset.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{2000};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string reason_phrase(unsigned status) {
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return reason.empty() || reason == "<unknown-status>" ? std::string("Status") : std::string(reason);
}

std::int64_t now_ticks() { return Clock::now().time_since_epoch().count(); }

Response typed_reply(unsigned status, std::string_view content_type, std::string body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", content_type);
  response.body = std::move(body);
  return response;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool valid_utf8(std::string_view text) { return json::is_valid_utf8(text); }

Response json_reply(unsigned status, std::string json_text) {
  return typed_reply(status, "application/json", std::move(json_text));
}

Response text_reply(unsigned status, std::string text) {
  return typed_reply(status, "text/plain; charset=utf-8", std::move(text));
}

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [&](const auto& field) { return iequals(field.first, name); }));
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (!iequals(key, name)) continue;
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

std::optional<std::string> Request::query_parameter(std::string_view name) const {
  std::optional<std::string> found;
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    const auto key = percent_decode(pair.substr(0, eq), true);
    if (!key || *key != name) continue;
    if (found) return std::nullopt;
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!value) return std::nullopt;
    found = std::move(value);
  }
  return found;
}

std::string Request::path_parameter(std::string_view name) const {
  for (const auto& [key, value] : path_parameters) {
    if (key == name) return value;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

class Core::Impl {
 public:
  explicit Impl(std::size_t threads) : work_(net::make_work_guard(io_)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
      threads_.emplace_back([this] {
        while (true) {
          try {
            io_.run();
            return;
          } catch (const std::exception& failure) {
            logging::error(kLogTarget, "I/O thread caught: {}", failure.what());
          }
        }
      });
    }
  }
  ~Impl() { stop(); }

  void stop() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) {
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
  }

  net::io_context& io() { return io_; }

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

Core::Core(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}
Core::~Core() = default;
void Core::stop() { impl_->stop(); }
void Core::post(std::function<void()> job) { net::post(impl_->io(), std::move(job)); }

Core& Core::shared() {
  // Never destroyed: connections and calls held by late tasks may outlive any owner. One I/O
  // thread: handlers never block (commands and plugins run elsewhere), and a second thread only
  // adds wake-ups between threads to every request (measured: p50 of a command 290 µs with one
  // thread, 350-385 µs with two or three).
  static Core* core = new Core(1);
  return *core;
}

// ---------------------------------------------------------------------------------------------

enum class Phase { Idle, Header, Handling, Body, Writing, Stream, Closed };

class Connection;

class Server::Impl : public std::enable_shared_from_this<Server::Impl> {
 public:
  Impl(Core& core, ServerOptions options, Handler handler)
      : io_(core.impl().io()), options_(std::move(options)), handler_(std::move(handler)),
        acceptor_(net::make_strand(io_)) {}

  void start();
  void stop();
  std::uint16_t port() const { return port_; }
  std::size_t connection_count();
  std::size_t stream_count();

  const Limits& limits() const { return options_.limits; }
  const ServerOptions& options() const { return options_; }

  // Registers a new connection; sheds another one or refuses this one at the caps.
  bool admit(Connection* connection);
  // Under the lock: the connection a newcomer may shed (of `peer` only, when given), or none.
  Connection* connection_to_shed(const std::string* peer);
  void forget(Connection* connection);
  // Moves a connection from the connection count to the stream count (false at the cap).
  bool promote_to_stream(Connection* connection);

  // Runs `job` (a handler or a callback of one) unless the server has stopped; stop() waits for
  // running ones, so that nothing they reach is destroyed under them.
  template <typename Job>
  void guarded(Job&& job) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      ++running_;
    }
    try {
      job();
    } catch (const std::exception& failure) {
      logging::error(kLogTarget, "{}: a handler failed: {}", options_.name, failure.what());
    } catch (...) {
      logging::error(kLogTarget, "{}: a handler failed", options_.name);
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  const Handler& handler() const { return handler_; }

 private:
  void accept();

  net::io_context& io_;
  ServerOptions options_;
  Handler handler_;
  tcp::acceptor acceptor_;
  std::atomic<std::uint16_t> port_{0};

  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopped_ = false;
  std::size_t running_ = 0;
  std::list<Connection*> connections_;
  std::size_t streams_ = 0;
};

class StreamImpl;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<Server::Impl> server, tcp::socket socket)
      : server_(std::move(server)), limits_(server_->limits()), stream_(std::move(socket)),
        buffer_(limits_.header_block + kPieceBytes) {
    beast::error_code ignored;
    const auto remote = stream_.socket().remote_endpoint(ignored);
    auto address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    peer_address_ = address.to_string(ignored);
    peer_port_ = remote.port();
    local_port_ = stream_.socket().local_endpoint(ignored).port();
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    mark(Phase::Idle);
  }

  ~Connection() { server_->forget(this); }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->next_request(); });
  }

  // Closes this connection soon (any thread).
  void shed() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now(); });
  }

  Phase phase() const { return phase_.load(); }
  std::int64_t since() const { return since_.load(); }
  const std::string& peer() const { return peer_address_; }
  // Guarded by the server's mutex.
  bool registered = false;
  bool counted_as_stream = false;
  std::list<Connection*>::iterator position;

  const Request& request() const { return request_; }
  Request& request() { return request_; }

  void respond(Response response) {
    const auto executor = stream_.get_executor();
    const auto* strand = executor.target<net::strand<net::io_context::executor_type>>();
    if (strand && !strand->running_in_this_thread() && !response.file) {
      // From a command's worker: the reply goes out from this thread at once, rather than
      // waiting for an I/O thread to wake up and take it.
      std::lock_guard lock(direct_mutex_);
      if (phase_ == Phase::Handling && !answered_) return write_response(std::move(response), true);
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this(), response = std::move(response)]() mutable {
      self->write_response(std::move(response));
    });
  }

  void read_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::optional<std::uint64_t> cap,
                 std::string too_large) {
    net::dispatch(stream_.get_executor(), [self = shared_from_this(), sink = std::move(sink), done = std::move(done),
                                           cap, too_large = std::move(too_large)]() mutable {
      self->too_large_ = std::move(too_large);
      self->begin_body(std::move(sink), std::move(done), cap.value_or(self->limits_.body));
    });
  }

  std::shared_ptr<Call::Stream> start_stream(Response head, std::chrono::milliseconds interval, std::string heartbeat);

  // Stream side, called by StreamImpl.
  bool stream_send(std::string bytes);
  void stream_end();
  void stream_on_end(std::function<void()> callback);
  bool stream_open() const { return stream_open_.load(); }

 private:
  friend class StreamImpl;

  void mark(Phase phase) {
    phase_.store(phase);
    since_.store(now_ticks());
  }

  void next_request() {
    if (server_->stopped()) return close_now();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header_block));
    // The cap of each body is applied by read_body, for chunked bodies too.
    parser_->body_limit(boost::none);
    sink_.reset();
    done_ = nullptr;
    received_ = 0;
    body_announced_ = false;
    keep_alive_ = false;
    head_only_ = false;
    request_ = Request{};
    if (buffer_.size() > 0) return read_header();
    wait_idle();
  }

  void wait_idle() {
    mark(Phase::Idle);
    stream_.expires_after(limits_.idle_timeout);
    stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      if (error) return self->close_now();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  // The parser's own header limit applies to each piece it is given, not to the block: the
  // bytes it takes are counted here, across pieces. What is buffered already is parsed at once,
  // without a round through the I/O context.
  void read_header() {
    mark(Phase::Header);
    header_bytes_ = 0;
    stream_.expires_after(limits_.header_timeout);
    continue_header();
  }

  void continue_header() {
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
    read_more([self = shared_from_this()](beast::error_code error) {
      if (error) return self->on_header(error);
      self->continue_header();
    });
  }

  // Reads what the peer sends next into the buffer (which bounds it).
  template <typename Then>
  void read_more(Then then) {
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return then(bhttp::error::buffer_overflow);
    stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(room, kPieceBytes)),
                            [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t n) {
                              self->buffer_.commit(n);
                              then(error);
                            });
  }

  void on_header(beast::error_code error) {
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
    request_.method = method;
    request_.target = target;
    const auto question = target.find('?');
    request_.path = target.substr(0, question);
    request_.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    request_.peer_address = peer_address_;
    request_.peer_port = peer_port_;
    request_.local_port = local_port_;
    request_.has_body = !parser_->is_done();
    if (request_.has_body && !parser_->chunked() && parser_->content_length()) {
      request_.content_length = *parser_->content_length();
    }
    body_announced_ = request_.has_body;
    keep_alive_ = header.keep_alive();
    head_only_ = header.method() == bhttp::verb::head;

    mark(Phase::Handling);
    answered_ = false;
    server_->guarded([&] { server_->handler()(Call(shared_from_this())); });
  }

  void begin_body(std::shared_ptr<BodySink> sink, std::function<void(Call)> done, std::uint64_t cap) {
    if (phase_ != Phase::Handling) return;
    sink_ = std::move(sink);
    done_ = std::move(done);
    cap_ = cap;
    if (!body_announced_) return finish_body();
    if (request_.content_length && *request_.content_length > cap_) return refuse(413, too_large_);
    chunk_over_cap_ = false;
    parser_->on_chunk_header(chunk_header_);
    body_started_ = Clock::now();
    mark(Phase::Body);
    piece_.resize(kPieceBytes);
    const auto expect = request_.header("Expect");
    if (expect && iequals(*expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(limits_.write_timeout);
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) return self->close_now();
                         self->read_body_piece();
                       });
      return;
    }
    read_body_piece();
  }

  // Body bytes go from the buffer through the parser (which removes chunked framing) into
  // `piece_`, and from there to the sink; the socket is read only when the buffer runs dry.
  void read_body_piece() {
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
        return chunk_over_cap_ ? refuse(413, too_large_) : refuse(400, "Malformed request body");
      }
      const std::size_t got = piece_.size() - body.size;
      if (got > 0 && !take_body_bytes(got)) return;
      if (error == bhttp::error::need_more || (used == 0 && got == 0)) break;
    }
    if (parser_->is_done()) {
      body_announced_ = false;  // read whole: the connection can carry the next request
      return finish_body();
    }
    const auto wait = body_read_wait();
    // Behind its pace already: dropped like an idle connection, without a reply.
    if (wait <= Clock::duration::zero()) return close_now();
    stream_.expires_after(wait);
    read_more([self = shared_from_this()](beast::error_code error) {
      if (self->phase_ != Phase::Body) return;  // answered meanwhile: the connection ends
      // A time-out has closed the socket already (the stream's timer does): nothing can be answered.
      if (error) return self->close_now();
      self->read_body_piece();
    });
  }

  // How long the next read of the body may wait: the read time-out, cut short where the body as a
  // whole would fall behind the minimum pace (a peer that sends a byte now and then holds no
  // connection for long).
  Clock::duration body_read_wait() const {
    const Clock::duration timeout = limits_.body_read_timeout;
    if (limits_.body_min_bytes_per_second == 0) return timeout;
    const auto earned = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(received_) / static_cast<double>(limits_.body_min_bytes_per_second)));
    const auto due = body_started_ + limits_.body_grace + earned;
    return std::min(timeout, due - Clock::now());
  }

  // A chunk that announces more than the cap leaves room for is refused before its bytes are read.
  void check_chunk_size(std::uint64_t size, beast::error_code& error) {
    if (size <= cap_ - std::min(received_, cap_)) return;
    chunk_over_cap_ = true;
    error = bhttp::error::body_limit;
  }

  // Counts `got` bytes of `piece_` against the cap and hands them to the sink.
  bool take_body_bytes(std::size_t got) {
    received_ += got;
    if (received_ > cap_) {
      refuse(413, too_large_);
      return false;
    }
    return feed_sink([&] { sink_->write(std::string_view(piece_.data(), got)); });
  }

  template <typename Step>
  bool feed_sink(Step&& step) {
    try {
      step();
      return true;
    } catch (const RequestRefused& refusal) {
      refuse(refusal.status(), refusal.what());
    } catch (const std::exception& failure) {
      logging::error(kLogTarget, "{}: reading a body failed: {}", server_->options().name, failure.what());
      refuse(500, "The request body could not be stored");
    }
    return false;
  }

  void finish_body() {
    if (!feed_sink([&] { sink_->finish(); })) return;
    piece_.clear();
    piece_.shrink_to_fit();
    mark(Phase::Handling);
    auto done = std::move(done_);
    sink_.reset();
    if (done) server_->guarded([&] { done(Call(shared_from_this())); });
  }

  // A refusal of the core: the reply, then the connection ends.
  void refuse(unsigned status, std::string_view text) {
    if (phase_ == Phase::Closed || phase_ == Phase::Writing || phase_ == Phase::Stream) return close_now();
    // Refusals come from completed reads: nothing is pending on the socket.
    if (phase_ == Phase::Body) mark(Phase::Handling);
    // What the sink holds (a partial file) goes before the peer hears of the refusal.
    sink_.reset();
    done_ = nullptr;
    Response response = server_->options().refusal_reply(status, text);
    response.close = true;
    write_response(std::move(response));
  }

  // `direct`: called off the I/O threads, under direct_mutex_, while the connection waits for
  // its answer (no read or write is pending on the socket then).
  void write_response(Response response, bool direct = false) {
    if (phase_ == Phase::Closed || phase_ == Phase::Writing || phase_ == Phase::Stream || answered_) return;
    answered_ = true;
    // Answered while a read of the body is pending: the connection ends after the reply.
    abandon_ = phase_ == Phase::Body;
    if (abandon_) response.close = true;
    mark(Phase::Writing);
    const bool keep = keep_alive_ && !response.close && !body_announced_ && !server_->stopped();
    keep_alive_ = keep;
    const bool no_body = response.status == 204 || response.status == 304 || (response.status >= 100 && response.status < 200);

    std::uint64_t length = response.body.size();
    int fd = -1;
    if (response.file && !no_body) {
      fd = ::open(response.file->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        response = server_->options().refusal_reply(404, "Not found");
        length = response.body.size();
      } else {
        length = response.file->length;
      }
    }
    head_.clear();
    fmt::format_to(std::back_inserter(head_), "HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
    for (const auto& [name, value] : response.headers) {
      // A header that would split the reply is dropped.
      if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) continue;
      fmt::format_to(std::back_inserter(head_), "{}: {}\r\n", name, value);
    }
    if (!no_body) fmt::format_to(std::back_inserter(head_), "Content-Length: {}\r\n", length);
    head_ += keep ? "" : "Connection: close\r\n";
    if (keep && parser_->get().version() == 10) head_ += "Connection: keep-alive\r\n";
    head_ += "\r\n";
    body_ = (no_body || head_only_ || fd >= 0) ? std::string() : std::move(response.body);
    if (fd >= 0 && head_only_) {
      ::close(fd);
      fd = -1;
    }

    if (direct) return send_directly();
    stream_.expires_after(limits_.write_timeout);
    const std::array<net::const_buffer, 2> buffers{net::buffer(head_), net::buffer(body_)};
    if (fd >= 0) {
      file_fd_ = fd;
      file_offset_ = response.file->offset;
      file_left_ = length;
      net::async_write(stream_, net::buffer(head_), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) return self->close_now();
        self->write_file_piece();
      });
      return;
    }
    net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->after_reply(error);
    });
  }

  // Sends head_ and body_ without waiting; what the socket does not take now is written by an
  // I/O thread.
  void send_directly() {
    std::size_t sent = 0;
    const std::size_t total = head_.size() + body_.size();
    while (sent < total) {
      iovec parts[2];
      int count = 0;
      if (sent < head_.size()) parts[count++] = {head_.data() + sent, head_.size() - sent};
      const std::size_t body_from = sent > head_.size() ? sent - head_.size() : 0;
      if (body_from < body_.size()) parts[count++] = {body_.data() + body_from, body_.size() - body_from};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(stream_.socket().native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    net::post(stream_.get_executor(), [self = shared_from_this(), sent, total] {
      if (self->phase_ != Phase::Writing) return;
      if (sent == total) return self->after_reply({});
      self->stream_.expires_after(self->limits_.write_timeout);
      const std::size_t head_left = sent < self->head_.size() ? self->head_.size() - sent : 0;
      const std::size_t body_from = sent > self->head_.size() ? sent - self->head_.size() : 0;
      const std::array<net::const_buffer, 2> rest{net::buffer(self->head_.data() + (self->head_.size() - head_left), head_left),
                                                  net::buffer(self->body_.data() + body_from, self->body_.size() - body_from)};
      net::async_write(self->stream_, rest, [self](beast::error_code error, std::size_t) { self->after_reply(error); });
    });
  }

  void write_file_piece() {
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
    stream_.expires_after(limits_.write_timeout);
    net::async_write(stream_, net::buffer(piece_.data(), static_cast<std::size_t>(got)),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) {
                         self->close_file();
                         return self->close_now();
                       }
                       self->write_file_piece();
                     });
  }

  void close_file() {
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = -1;
    piece_.clear();
    piece_.shrink_to_fit();
  }

  void after_reply(beast::error_code error) {
    head_.clear();
    body_.clear();
    body_.shrink_to_fit();
    if (error || abandon_) return close_now();
    if (keep_alive_) return next_request();
    drain_and_close();
  }

  // Ends the sending side, then reads and drops what the peer still sends for a short while,
  // so that the reply reaches it before the connection closes.
  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    mark(Phase::Idle);
    drained_ = 0;
    stream_.expires_after(kDrainTime);
    drain_piece();
  }

  void drain_piece() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      self->drained_ += n;
      if (error || self->drained_ > kDrainBytes) return self->close_now();
      self->drain_piece();
    });
  }

 public:
  void close_now();

 private:
  void watch_stream();
  void write_stream();
  void beat();

  std::shared_ptr<Server::Impl> server_;
  const Limits& limits_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  Request request_;
  std::string peer_address_;
  std::uint16_t peer_port_ = 0;
  std::uint16_t local_port_ = 0;

  std::atomic<Phase> phase_{Phase::Idle};
  std::atomic<std::int64_t> since_{0};
  bool answered_ = false;
  bool body_announced_ = false;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool abandon_ = false;
  // Held by a reply sent from a command's worker, and by close_now.
  std::mutex direct_mutex_;
  std::size_t header_bytes_ = 0;

  std::shared_ptr<BodySink> sink_;
  std::function<void(Call)> done_;
  std::uint64_t cap_ = 0;
  std::uint64_t received_ = 0;
  std::string too_large_;
  Clock::time_point body_started_{};
  bool chunk_over_cap_ = false;
  // Given to each request's parser; it holds it by reference.
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> chunk_header_ =
      [this](std::uint64_t size, beast::string_view, beast::error_code& error) { check_chunk_size(size, error); };
  std::vector<char> piece_;

  std::string head_;
  std::string body_;
  int file_fd_ = -1;
  std::uint64_t file_offset_ = 0;
  std::uint64_t file_left_ = 0;
  std::size_t drained_ = 0;

  // Stream state.
  std::mutex stream_mutex_;
  std::deque<std::string> stream_queue_;
  std::size_t stream_queued_ = 0;
  bool stream_writing_ = false;
  std::atomic<bool> stream_open_{false};
  std::function<void()> stream_end_callback_;
  std::optional<net::steady_timer> heartbeat_timer_;
  std::chrono::milliseconds heartbeat_interval_{};
  std::string heartbeat_;
  Clock::time_point last_stream_write_{};
  std::array<char, 256> watch_buffer_{};
  std::string stream_writing_now_;
};

class StreamImpl : public Call::Stream {
 public:
  explicit StreamImpl(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~StreamImpl() override { connection_->stream_end(); }
  bool send(std::string bytes) override { return connection_->stream_send(std::move(bytes)); }
  bool open() const override { return connection_->stream_open(); }
  void on_end(std::function<void()> callback) override { connection_->stream_on_end(std::move(callback)); }
  void end() override { connection_->stream_end(); }

 private:
  std::shared_ptr<Connection> connection_;
};

void Connection::close_now() {
  std::unique_lock direct(direct_mutex_);
  if (phase_ == Phase::Closed) return;
  const bool was_stream = phase_ == Phase::Stream;
  mark(Phase::Closed);
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  direct.unlock();
  close_file();
  sink_.reset();
  done_ = nullptr;
  if (heartbeat_timer_) heartbeat_timer_->cancel();
  if (was_stream) {
    std::function<void()> callback;
    {
      std::lock_guard lock(stream_mutex_);
      stream_open_ = false;
      stream_queue_.clear();
      stream_queued_ = 0;
      callback = std::move(stream_end_callback_);
      stream_end_callback_ = nullptr;
    }
    if (callback) server_->guarded(callback);
  }
}

std::shared_ptr<Call::Stream> Connection::start_stream(Response head, std::chrono::milliseconds interval,
                                                       std::string heartbeat) {
  if (!server_->promote_to_stream(this)) {
    respond(server_->options().refusal_reply(503, "Too many open streams"));
    return nullptr;
  }
  stream_open_ = true;
  auto stream = std::make_shared<StreamImpl>(shared_from_this());
  std::string bytes = fmt::format("HTTP/1.1 {} {}\r\n", head.status, reason_phrase(head.status));
  for (const auto& [name, value] : head.headers) {
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) continue;
    fmt::format_to(std::back_inserter(bytes), "{}: {}\r\n", name, value);
  }
  bytes += "Transfer-Encoding: chunked\r\n\r\n";
  net::dispatch(stream_.get_executor(), [self = shared_from_this(), bytes = std::move(bytes), interval,
                                         heartbeat = std::move(heartbeat)]() mutable {
    if (self->phase_ != Phase::Handling || self->answered_) return self->close_now();
    self->answered_ = true;
    self->mark(Phase::Stream);
    self->heartbeat_interval_ = interval;
    self->heartbeat_ = std::move(heartbeat);
    {
      std::lock_guard lock(self->stream_mutex_);
      self->stream_queue_.push_front(std::move(bytes));
      self->stream_writing_ = true;
    }
    self->write_stream();
    self->watch_stream();
    if (interval.count() > 0) {
      self->heartbeat_timer_.emplace(self->stream_.get_executor());
      self->beat();
    }
  });
  return stream;
}

bool Connection::stream_send(std::string bytes) {
  if (bytes.empty()) return stream_open_;
  std::string chunk = fmt::format("{:x}\r\n", bytes.size());
  chunk += bytes;
  chunk += "\r\n";
  bool start = false;
  {
    std::lock_guard lock(stream_mutex_);
    if (!stream_open_) return false;
    if (stream_queued_ + chunk.size() > limits_.body) {
      // The peer does not read: drop it rather than queue without end.
      net::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now(); });
      return false;
    }
    stream_queued_ += chunk.size();
    stream_queue_.push_back(std::move(chunk));
    if (!stream_writing_) start = stream_writing_ = true;
  }
  if (start) net::post(stream_.get_executor(), [self = shared_from_this()] { self->write_stream(); });
  return true;
}

void Connection::write_stream() {
  if (phase_ != Phase::Stream) return;
  {
    std::lock_guard lock(stream_mutex_);
    if (stream_queue_.empty()) {
      stream_writing_ = false;
      return;
    }
    stream_writing_now_ = std::move(stream_queue_.front());
    stream_queue_.pop_front();
    stream_queued_ -= std::min(stream_queued_, stream_writing_now_.size());
  }
  last_stream_write_ = Clock::now();
  stream_.expires_after(limits_.write_timeout);
  net::async_write(stream_, net::buffer(stream_writing_now_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) return self->close_now();
    self->write_stream();
  });
}

// A stream's peer sends nothing more; a read that ends means it went away.
void Connection::watch_stream() {
  stream_.socket().async_read_some(net::buffer(watch_buffer_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) return self->close_now();
    self->watch_stream();
  });
}

void Connection::beat() {
  heartbeat_timer_->expires_after(heartbeat_interval_);
  heartbeat_timer_->async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->phase_ != Phase::Stream) return;
    if (Clock::now() - self->last_stream_write_ >= self->heartbeat_interval_) self->stream_send(self->heartbeat_);
    self->beat();
  });
}

void Connection::stream_end() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->phase_ != Phase::Stream) return;
    // The closing chunk, then the connection ends.
    static constexpr std::string_view kLast = "0\r\n\r\n";
    self->stream_.expires_after(std::chrono::seconds(1));
    net::async_write(self->stream_, net::buffer(kLast.data(), kLast.size()),
                     [self](beast::error_code, std::size_t) { self->close_now(); });
  });
}

void Connection::stream_on_end(std::function<void()> callback) {
  bool now = false;
  {
    std::lock_guard lock(stream_mutex_);
    if (stream_open_) stream_end_callback_ = std::move(callback);
    else now = true;
  }
  if (now && callback) server_->guarded(callback);
}

// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------

void Server::Impl::start() {
  beast::error_code error;
  const auto address = net::ip::make_address(options_.address, error);
  if (error) throw Error(fmt::format("{}: cannot listen on {}: {}", options_.name, options_.address, error.message()));
  const tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), error);
  // SO_REUSEADDR only (never SO_REUSEPORT, which would let another process share the port).
  if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    throw Error(fmt::format("{}: cannot listen on {}:{}: {}", options_.name, options_.address, options_.port,
                            error.message()));
  }
  port_ = acceptor_.local_endpoint().port();
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Server::Impl::accept() {
  acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!error) {
      auto connection = std::make_shared<Connection>(self, std::move(socket));
      if (self->admit(connection.get())) {
        connection->start();
      } else {
        connection->close_now();
      }
    } else if (error == net::error::no_descriptors || error == net::error::no_buffer_space) {
      // Out of descriptors: wait a little instead of spinning on the failing accept.
      auto timer = std::make_shared<net::steady_timer>(self->io_, std::chrono::milliseconds(50));
      timer->async_wait([self, timer](beast::error_code) {
        net::dispatch(self->acceptor_.get_executor(), [self] { self->accept(); });
      });
      return;
    }
    self->accept();
  });
}

namespace {

// Shed first: a connection waiting for a new request, then one still sending its header block,
// then one sending its body.
int shedding_rank(Phase phase) {
  switch (phase) {
    case Phase::Idle: return 0;
    case Phase::Header: return 1;
    case Phase::Body: return 2;
    default: return -1;  // being served or streaming: never shed
  }
}

}  // namespace

Connection* Server::Impl::connection_to_shed(const std::string* peer) {
  std::map<std::string_view, std::size_t> held;
  for (Connection* other : connections_) {
    if (!other->counted_as_stream) ++held[other->peer()];
  }
  Connection* victim = nullptr;
  const auto sort_key = [&](Connection* candidate) {
    // The peer holding the most connections gives one up first, so that a peer with a few
    // connections is never crowded out by one that holds many.
    return std::tuple(-static_cast<std::int64_t>(held[candidate->peer()]), shedding_rank(candidate->phase()),
                      candidate->since());
  };
  for (Connection* other : connections_) {
    if (other->counted_as_stream || shedding_rank(other->phase()) < 0) continue;
    if (peer && other->peer() != *peer) continue;
    if (!victim || sort_key(other) < sort_key(victim)) victim = other;
  }
  return victim;
}

bool Server::Impl::admit(Connection* connection) {
  // Shed connections may end on another thread meanwhile; the last reference to one must not
  // be dropped under the lock (its destructor takes it), so they are held until after it.
  std::vector<std::shared_ptr<Connection>> shed;
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  const auto drop = [&](Connection* victim) {
    connections_.erase(victim->position);
    victim->registered = false;
    if (auto alive = victim->weak_from_this().lock()) {
      alive->shed();
      shed.push_back(std::move(alive));
    }
  };
  const auto counted = [&](bool same_peer) {
    return static_cast<std::size_t>(std::ranges::count_if(connections_, [&](Connection* other) {
      return !other->counted_as_stream && (!same_peer || other->peer() == connection->peer());
    }));
  };
  if (counted(true) >= options_.limits.connections_per_peer) {
    Connection* victim = connection_to_shed(&connection->peer());
    if (!victim) return false;
    drop(victim);
  }
  if (counted(false) >= options_.limits.connections) {
    Connection* victim = connection_to_shed(nullptr);
    if (!victim) return false;
    drop(victim);
  }
  connections_.push_front(connection);
  connection->position = connections_.begin();
  connection->registered = true;
  return true;
}

void Server::Impl::forget(Connection* connection) {
  std::lock_guard lock(mutex_);
  if (connection->registered) {
    connections_.erase(connection->position);
    connection->registered = false;
  }
  if (connection->counted_as_stream) {
    --streams_;
    connection->counted_as_stream = false;
  }
}

bool Server::Impl::promote_to_stream(Connection* connection) {
  std::lock_guard lock(mutex_);
  if (streams_ >= options_.limits.streams) return false;
  ++streams_;
  connection->counted_as_stream = true;
  return true;
}

std::size_t Server::Impl::connection_count() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(connections_, [](Connection* c) { return !c->counted_as_stream; }));
}

std::size_t Server::Impl::stream_count() {
  std::lock_guard lock(mutex_);
  return streams_;
}

void Server::Impl::stop() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    for (Connection* connection : connections_) {
      if (auto alive = connection->weak_from_this().lock()) open.push_back(std::move(alive));
    }
    // Handlers running now finish before anything they reach goes away.
    idle_.wait(lock, [&] { return running_ == 0; });
  }
  std::promise<void> closed;
  net::dispatch(acceptor_.get_executor(), [this, &closed] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();
  for (const auto& connection : open) connection->shed();
}

// ---------------------------------------------------------------------------------------------

Server::Server(Core& core, ServerOptions options, Handler handler)
    : impl_(std::make_shared<Impl>(core, std::move(options), std::move(handler))) {}
Server::~Server() { stop(); }
void Server::start() { impl_->start(); }
void Server::stop() { impl_->stop(); }
std::uint16_t Server::port() const { return impl_->port(); }
std::size_t Server::connection_count() const { return impl_->connection_count(); }
std::size_t Server::stream_count() const { return impl_->stream_count(); }

// ---------------------------------------------------------------------------------------------

namespace {

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

}  // namespace

Routes& Routes::add(std::string method, std::string pattern, Handler handler) {
  Route route;
  route.method = std::move(method);
  if (pattern.ends_with('*')) {
    route.rest = true;
    pattern.pop_back();
    route.segments = split_path(pattern);
    // "/ipc/*" splits into {"ipc", ""}: the empty last segment stands for the rest.
    if (!route.segments.empty() && route.segments.back().empty()) route.segments.pop_back();
  } else {
    route.segments = split_path(pattern);
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return *this;
}

Routes& Routes::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Handler Routes::handler() const {
  return [routes = routes_, fallback = fallback_](Call call) {
    const Request& request = call.request();
    const auto segments = split_path(request.path);
    for (const auto& route : routes) {
      if (route.method != request.method) continue;
      if (route.rest ? segments.size() < route.segments.size() : segments.size() != route.segments.size()) continue;
      std::vector<std::pair<std::string, std::string>> parameters;
      bool matches = true;
      for (std::size_t i = 0; i < route.segments.size() && matches; ++i) {
        const std::string& want = route.segments[i];
        if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
          if (segments[i].empty()) matches = false;
          else parameters.emplace_back(want.substr(1, want.size() - 2), segments[i]);
        } else {
          matches = want == segments[i];
        }
      }
      if (!matches) continue;
      const_cast<Request&>(request).path_parameters = std::move(parameters);
      return route.handler(std::move(call));
    }
    if (fallback) return fallback(std::move(call));
    Response missing;
    missing.status = 404;
    call.respond(std::move(missing));
  };
}

}  // namespace quillon::platform::http
