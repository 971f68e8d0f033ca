// The core's threads and the Server facade over its listener.

#include "platform/http/server.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "platform/http/listener.hpp"

namespace quillon::platform::http {

namespace net = boost::asio;

Core::Impl::Impl(std::size_t threads) : work_(net::make_work_guard(io_)) {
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

void Core::Impl::stop() {
  work_.reset();
  io_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
}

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

Server::Server(Core& core, ServerOptions options, Handler handler)
    : impl_(std::make_shared<Listener>(core, std::move(options), std::move(handler))) {}
Server::~Server() { stop(); }
void Server::start() { impl_->start(); }
void Server::stop() { impl_->stop(); }
std::uint16_t Server::port() const { return impl_->port(); }
std::size_t Server::connection_count() const { return impl_->connection_count(); }
std::size_t Server::stream_count() const { return impl_->stream_count(); }

}  // namespace quillon::platform::http
