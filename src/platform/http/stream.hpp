#pragma once

// What a connection turned into a long-lived stream (Server-Sent Events) keeps: the chunks
// queued by any thread, the one being written, and the heartbeat. Internal to the core.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>

namespace quillon::platform::http {

struct StreamState {
  std::mutex mutex;  // guards queue, queued, writing, end_callback
  std::deque<std::string> queue;
  std::size_t queued = 0;
  bool writing = false;
  std::atomic<bool> open{false};
  std::function<void()> end_callback;

  // I/O thread only.
  std::optional<boost::asio::steady_timer> heartbeat_timer;
  std::chrono::milliseconds heartbeat_interval{};
  std::string heartbeat;
  std::chrono::steady_clock::time_point last_write{};
  std::array<char, 256> watch_buffer{};
  std::string writing_now;
};

}  // namespace quillon::platform::http
