#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillon::platform {

// Catches SIGTERM and SIGINT from now on: instead of ending the process, they wake
// wait_for_stop_signal. No signal is blocked, so programs started later (web processes,
// xdg-open and what it opens) get the ordinary dispositions.
void catch_stop_signals();

// Wakes wait_for_stop_signal as a stop signal would (the program ends or restarts itself).
void request_stop();

// Waits for SIGTERM or SIGINT (one that arrived earlier counts) and returns its number.
int wait_for_stop_signal();

// How long a stop waits for work still running (a command, a LAN request, the link loop's call)
// before the process ends without it.
inline constexpr std::chrono::seconds kStopGrace{2};

// Guards an orderly stop: unless destroyed within `grace`, it runs `on_expiry` on a thread of its
// own, which must end the process (exit or re-execute) and not return. Destroying it after the
// expiry began waits for that end.
class StopDeadline {
 public:
  StopDeadline(std::chrono::milliseconds grace, std::function<void()> on_expiry);
  ~StopDeadline();
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace quillon::platform
