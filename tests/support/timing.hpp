#pragma once

#include <chrono>
#include <thread>

namespace quillon::testing {

using namespace std::chrono_literals;

// How far the machine is busy beyond its cores now (1 when it is not): the larger of the last
// minute's load and the threads runnable at this moment, over the cores online. Read anew at each
// call, so that a wait follows load that came after the run began.
double machine_load();

// How much longer than on a quiet machine a wait that begins now may take: the build's own
// slowness (QUILLON_TEST_BUILD_SCALE, which scripts/test.sh sets to 2 for the sanitizers) times
// machine_load(), and never less than QUILLON_TEST_TIME_SCALE when that is given.
double time_scale();

// A time-out for a wait on a condition that begins now, stretched by time_scale(). The wait ends
// as soon as its condition holds, so only a hang pays the whole of it.
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);

// A quiet machine's time-out, spent more slowly while the machine is busier: each stretch of the
// wait counts for its length over the time scale read at most a tenth of a second before it.
class Patience {
 public:
  explicit Patience(std::chrono::milliseconds quiet);
  // Whether it is spent by now.
  bool spent();

 private:
  using Clock = std::chrono::steady_clock;
  double left_ms_;
  Clock::time_point last_ = Clock::now();
  Clock::time_point scale_read_ = last_;
  double scale_ = time_scale();
};

// Polls `done` every few milliseconds until it holds or Patience(`timeout`) is spent; whether it held.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds timeout = 10s) {
  Patience patience(timeout);
  while (!done()) {
    if (patience.spent()) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace quillon::testing
