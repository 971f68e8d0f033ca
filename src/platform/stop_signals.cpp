/*
 * Turns SIGTERM and SIGINT into bytes on a pipe, so that an ordinary thread can wait for a stop
 * with a blocking read. catch_stop_signals makes the pipe and has to run before request_stop and
 * wait_for_stop_signal, which use its two ends. StopDeadline does not touch the pipe: its thread
 * sleeps on a condition variable until the grace ends or the destructor sets the flag.
 */
#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "utils/error.hpp"

namespace quillon::platform {
namespace {

// The handler only writes the signal number here; the waiter reads it.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
  // The handler can interrupt code that is about to read errno, and write may change it.
  const int saved_errno = errno;
  const unsigned char number = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] auto written = ::write(stop_pipe[1], &number, 1);
  errno = saved_errno;
}

}  // namespace

void catch_stop_signals() {
  if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw Error(fmt::format("cannot make the stop pipe: {}", std::strerror(errno)));
  }
  // The reading end blocks; the handler's end never does (a full pipe already holds a stop).
  ::fcntl(stop_pipe[0], F_SETFL, ::fcntl(stop_pipe[0], F_GETFL) & ~O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT}) ::sigaction(signal_number, &action, nullptr);
}

// 0 is no signal's number, so wait_for_stop_signal returns 0 for a stop the program requested
// itself.
void request_stop() { on_stop_signal(0); }

int wait_for_stop_signal() {
  unsigned char number = 0;
  for (;;) {
    const ssize_t count = ::read(stop_pipe[0], &number, 1);
    if (count == 1) return number;
    if (count < 0 && errno == EINTR) continue;
    throw Error(fmt::format("waiting for a stop signal failed: {}", std::strerror(errno)));
  }
}

StopDeadline::StopDeadline(std::chrono::milliseconds grace, std::function<void()> on_expiry) {
  watcher_ = std::thread([this, grace, on_expiry = std::move(on_expiry)] {
    {
      std::unique_lock lock(mutex_);
      // The predicate is tested before sleeping, so a flag set before this thread got here still
      // counts.
      if (done_changed_.wait_for(lock, grace, [this] { return done_; })) return;
    }
    on_expiry();
  });
}

StopDeadline::~StopDeadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  watcher_.join();
}

}  // namespace quillon::platform
