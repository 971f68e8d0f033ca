// Accepting and admitting connections: the total, per-peer and unprivileged caps, shedding a
// connection whose peer does not read or that waits for its peer (from the peer holding the most),
// the stream count, and stopping.

#include "platform/http/listener.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <tuple>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "platform/http/connection.hpp"
#include "utils/error.hpp"

namespace quillon::platform::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Connections taken from the backlog in one turn of the I/O thread.
constexpr int kAcceptedAtOnce = 64;

}  // namespace

Server::Listener::Listener(Core& core, ServerOptions options, Handler handler)
    : io_(core.impl().io()), options_(std::move(options)), handler_(std::move(handler)),
      acceptor_(net::make_strand(io_)) {}

void Server::Listener::start() {
  beast::error_code error;
  const auto address = net::ip::make_address(options_.address, error);
  if (error) throw Error(fmt::format("{}: cannot listen on {}: {}", options_.name, options_.address, error.message()));
  const tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), error);
  // SO_REUSEADDR only (never SO_REUSEPORT, which would let another process share the port).
  if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
  // accept() below takes what waits without blocking, and gives would_block once nothing does.
  if (!error) acceptor_.non_blocking(true, error);
  if (error) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    throw Error(fmt::format("{}: cannot listen on {}:{}: {}", options_.name, options_.address, options_.port,
                            error.message()));
  }
  port_ = acceptor_.local_endpoint().port();
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Server::Listener::take(tcp::socket socket) {
  auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
  if (admit(connection.get(), connection->first_request_privileged())) {
    connection->start();
  } else {
    connection->close_now();
  }
}

void Server::Listener::accept() {
  acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!error) {
      self->take(std::move(socket));
      // Whatever else waits in the backlog is taken now rather than one per turn of a busy I/O
      // thread: a peer that opens many connections would otherwise keep a newcomer waiting behind
      // them for seconds.
      for (int i = 0; i < kAcceptedAtOnce; ++i) {
        beast::error_code more;
        tcp::socket next = self->acceptor_.accept(net::make_strand(self->io_), more);
        if (more) break;
        self->take(std::move(next));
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

constexpr int kNeverShed = -1;

// Shed first: a connection whose peer has taken nothing of its reply for a while (it holds memory
// and a place for a peer that does not read), then one waiting for a new request (or draining after
// its last reply), one still sending its header block, one sending its body, one whose reply is
// going out, and last one just accepted, which has had no time to say what it wants (a window's
// new connection shows its token only with its first request).
int shedding_rank(const Connection& connection, std::int64_t now, std::int64_t stalled_after) {
  const bool recent = now - connection.progress() < stalled_after;
  switch (connection.state()) {
    case ConnectionState::Writing: return recent ? 4 : 0;
    case ConnectionState::Idle: return connection.fresh() && recent ? 5 : 1;
    case ConnectionState::Draining: return 1;
    case ConnectionState::ReadingHeader: return 2;
    case ConnectionState::ReadingBody: return 3;
    default: return kNeverShed;  // being handled or streaming
  }
}

}  // namespace

template <typename Filter>
Connection* Server::Listener::connection_to_shed(Filter may_go) {
  std::map<std::string_view, std::size_t> held;
  for (Connection* other : connections_) {
    if (!other->entry.counted_as_stream) ++held[other->peer()];
  }
  using Clock = std::chrono::steady_clock;
  const std::int64_t now = Clock::now().time_since_epoch().count();
  const std::int64_t stalled_after =
      std::chrono::duration_cast<Clock::duration>(options_.limits.stalled_after).count();
  Connection* victim = nullptr;
  std::tuple<bool, bool, std::int64_t, int, std::int64_t> victim_key;
  for (Connection* other : connections_) {
    if (other->entry.counted_as_stream || !may_go(other)) continue;
    const int rank = shedding_rank(*other, now, stalled_after);
    if (rank == kNeverShed) continue;
    // A stalled reply goes before anything else; otherwise the peer holding the most connections
    // gives one up first, so that a peer with a few is never crowded out by one that holds many.
    // Where new connections go last, those that have sent nothing yet wait behind all the others,
    // the oldest first.
    const bool kept_back = options_.limits.new_connections_last && other->silent();
    const auto key = std::tuple(rank != 0, kept_back, kept_back ? 0 : -static_cast<std::int64_t>(held[other->peer()]),
                                rank, other->progress());
    if (!victim || key < victim_key) {
      victim = other;
      victim_key = key;
    }
  }
  return victim;
}

bool Server::Listener::admit(Connection* connection, bool shows_privilege) {
  bool privileged = shows_privilege;
  if (!privileged && options_.privileged_peer) {
    guarded([&] { privileged = options_.privileged_peer(connection->peer()); });
  }
  // Shed connections may end on another thread meanwhile; the last reference to one must not
  // be dropped under the lock (its destructor takes it), so they are held until after it.
  std::vector<std::shared_ptr<Connection>> shed;
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  const Limits& limits = options_.limits;
  const auto any = [](Connection*) { return true; };
  const auto unprivileged = [](Connection* other) { return !other->entry.privileged; };
  const auto of_peer = [&](Connection* other) { return other->peer() == connection->peer(); };
  const auto unprivileged_of_peer = [&](Connection* other) { return unprivileged(other) && of_peer(other); };
  // True when fewer than `cap` connections are of the kind `counted`, or when one that `may_go`
  // allows has made room.
  const auto room = [&](auto counted, std::size_t cap, auto may_go) {
    const auto held = static_cast<std::size_t>(std::ranges::count_if(
        connections_, [&](Connection* other) { return !other->entry.counted_as_stream && counted(other); }));
    if (held < cap) return true;
    Connection* victim = connection_to_shed(may_go);
    if (!victim) return false;
    connections_.erase(victim->entry.position);
    victim->entry.registered = false;
    if (auto alive = victim->weak_from_this().lock()) {
      alive->shed();
      shed.push_back(std::move(alive));
    }
    return true;
  };
  if (privileged) {
    // Its own connections give way only when no other may.
    if (!room(any, limits.connections, unprivileged) && !room(any, limits.connections, of_peer)) return false;
  } else {
    const std::size_t share = limits.connections - std::min(limits.reserved_for_privileged, limits.connections);
    if (!room(unprivileged_of_peer, limits.connections_per_peer, unprivileged_of_peer) ||
        !room(unprivileged, share, unprivileged) || !room(any, limits.connections, unprivileged)) {
      return false;
    }
  }
  connections_.push_front(connection);
  connection->entry.position = connections_.begin();
  connection->entry.registered = true;
  connection->entry.privileged = privileged;
  return true;
}

void Server::Listener::note_request(Connection* connection, const Request& request) {
  if (!options_.privileged_request) return;
  {
    std::lock_guard lock(mutex_);
    if (connection->entry.privileged) return;
  }
  if (!request_privileged(request)) return;
  std::lock_guard lock(mutex_);
  connection->entry.privileged = true;
}

bool Server::Listener::request_privileged(const Request& request) {
  bool privileged = false;
  if (options_.privileged_request) guarded([&] { privileged = options_.privileged_request(request); });
  return privileged;
}

Response Server::Listener::refusal_reply(unsigned status, std::string_view text) {
  std::optional<Response> reply;
  guarded([&] { reply = options_.refusal_reply(status, text); });
  return reply ? std::move(*reply) : text_reply(status, std::string(text));
}

void Server::Listener::forget(Connection* connection) {
  std::lock_guard lock(mutex_);
  if (connection->entry.registered) {
    connections_.erase(connection->entry.position);
    connection->entry.registered = false;
  }
  if (connection->entry.counted_as_stream) {
    --streams_;
    connection->entry.counted_as_stream = false;
  }
}

bool Server::Listener::promote_to_stream(Connection* connection) {
  std::lock_guard lock(mutex_);
  if (streams_ >= options_.limits.streams) return false;
  ++streams_;
  connection->entry.counted_as_stream = true;
  return true;
}

std::size_t Server::Listener::connection_count() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(connections_, [](Connection* c) { return !c->entry.counted_as_stream; }));
}

std::size_t Server::Listener::stream_count() {
  std::lock_guard lock(mutex_);
  return streams_;
}

void Server::Listener::stop() {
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
  for (const auto& connection : open) connection->shed_unless_answering();
}

}  // namespace quillon::platform::http
