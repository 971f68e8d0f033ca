// Accepting and admitting connections: the total and per-peer caps, shedding a connection that
// waits for its peer (from the peer holding the most), the stream count, and stopping.

#include "platform/http/listener.hpp"

#include <algorithm>
#include <future>
#include <map>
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
  if (error) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    throw Error(fmt::format("{}: cannot listen on {}:{}: {}", options_.name, options_.address, options_.port,
                            error.message()));
  }
  port_ = acceptor_.local_endpoint().port();
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Server::Listener::accept() {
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

// Shed first: a connection waiting for a new request (or draining after its last reply), then
// one still sending its header block, then one sending its body.
int shedding_rank(ConnectionState state) {
  switch (state) {
    case ConnectionState::Idle:
    case ConnectionState::Draining: return 0;
    case ConnectionState::ReadingHeader: return 1;
    case ConnectionState::ReadingBody: return 2;
    default: return -1;  // being served or streaming: never shed
  }
}

}  // namespace

Connection* Server::Listener::connection_to_shed(const std::string* peer) {
  std::map<std::string_view, std::size_t> held;
  for (Connection* other : connections_) {
    if (!other->entry.counted_as_stream) ++held[other->peer()];
  }
  Connection* victim = nullptr;
  const auto sort_key = [&](Connection* candidate) {
    // The peer holding the most connections gives one up first, so that a peer with a few
    // connections is never crowded out by one that holds many.
    return std::tuple(-static_cast<std::int64_t>(held[candidate->peer()]), shedding_rank(candidate->state()),
                      candidate->since());
  };
  for (Connection* other : connections_) {
    if (other->entry.counted_as_stream || shedding_rank(other->state()) < 0) continue;
    if (peer && other->peer() != *peer) continue;
    if (!victim || sort_key(other) < sort_key(victim)) victim = other;
  }
  return victim;
}

bool Server::Listener::admit(Connection* connection) {
  // Shed connections may end on another thread meanwhile; the last reference to one must not
  // be dropped under the lock (its destructor takes it), so they are held until after it.
  std::vector<std::shared_ptr<Connection>> shed;
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  const auto drop = [&](Connection* victim) {
    connections_.erase(victim->entry.position);
    victim->entry.registered = false;
    if (auto alive = victim->weak_from_this().lock()) {
      alive->shed();
      shed.push_back(std::move(alive));
    }
  };
  const auto counted = [&](bool same_peer) {
    return static_cast<std::size_t>(std::ranges::count_if(connections_, [&](Connection* other) {
      return !other->entry.counted_as_stream && (!same_peer || other->peer() == connection->peer());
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
  connection->entry.position = connections_.begin();
  connection->entry.registered = true;
  return true;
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
  for (const auto& connection : open) connection->shed();
}

}  // namespace quillon::platform::http
