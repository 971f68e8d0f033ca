#pragma once

// A server's listener: binds, accepts, admits each connection under the total, per-peer and
// unprivileged caps (shedding a stalled or waiting one, from the busiest peer), counts streams, and
// stops. Internal to the core.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/http/server.hpp"
#include "utils/log.hpp"

namespace quillon::platform::http {

inline constexpr std::string_view kLogTarget = "tellaro_quillon::platform::http";

class Core::Impl {
 public:
  explicit Impl(std::size_t threads);
  ~Impl() { stop(); }
  void stop();
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

class Server::Listener : public std::enable_shared_from_this<Server::Listener> {
 public:
  Listener(Core& core, ServerOptions options, Handler handler);

  void start();
  void stop();
  std::uint16_t port() const { return port_; }
  std::size_t connection_count();
  std::size_t stream_count();

  const Limits& limits() const { return options_.limits; }
  const ServerOptions& options() const { return options_; }
  const Handler& handler() const { return handler_; }

  // Registers a new connection (privileged by its peer, or when it `shows_privilege` with the
  // request it sent first); sheds another one or refuses this one at the caps.
  bool admit(Connection* connection, bool shows_privilege);
  void forget(Connection* connection);
  // Moves a connection from the connection count to the stream count (false at the cap).
  bool promote_to_stream(Connection* connection);
  // The connection's request has its header block read: the connection may become privileged.
  void note_request(Connection* connection, const Request& request);

  // The owner's hooks (ServerOptions), run under guarded(): they may reach what the owner destroys
  // once stop() has returned.
  bool request_privileged(const Request& request);
  // The owner's refusal_reply, or a plain text one once the server has stopped.
  Response refusal_reply(unsigned status, std::string_view text);

  // Runs `job` (a handler or a callback of one) unless the server has stopped; stop() waits for
  // running ones, so that nothing they reach is destroyed under them. What it throws is logged.
  template <typename Job>
  void guarded(Job&& job) {
    try {
      guarded_step(std::forward<Job>(job));
    } catch (const std::exception& failure) {
      logging::error(kLogTarget, "{}: a handler failed: {}", options_.name, failure.what());
    } catch (...) {
      logging::error(kLogTarget, "{}: a handler failed", options_.name);
    }
  }

  // The same for a step whose failure its caller answers (a body sink's): what it throws goes
  // through. False when the server has stopped and it did not run.
  template <typename Step>
  bool guarded_step(Step&& step) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
      ++running_;
    }
    struct Done {
      Listener& listener;
      ~Done() {
        std::lock_guard lock(listener.mutex_);
        if (--listener.running_ == 0) listener.idle_.notify_all();
      }
    } done{*this};
    step();
    return true;
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // What the listener keeps of each connection it admitted; guarded by its mutex.
  struct Entry {
    bool registered = false;
    bool counted_as_stream = false;
    bool privileged = false;
    std::list<Connection*>::iterator position;
  };

 private:
  void accept();
  void take(boost::asio::ip::tcp::socket socket);
  // Under the lock: the connection to shed among those `may_go` allows, or none.
  template <typename Filter>
  Connection* connection_to_shed(Filter may_go);

  boost::asio::io_context& io_;
  ServerOptions options_;
  Handler handler_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<std::uint16_t> port_{0};

  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopped_ = false;
  std::size_t running_ = 0;
  std::list<Connection*> connections_;
  std::size_t streams_ = 0;
};

}  // namespace quillon::platform::http
