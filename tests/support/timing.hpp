#pragma once

#include <chrono>
#include <thread>

namespace quillon::testing {

using namespace std::chrono_literals;

// How much longer than on a quiet machine a wait may take in this run: QUILLON_TEST_TIME_SCALE,
// which scripts/test.sh sets once from the build and the machine's load; 1 when it is unset.
double time_scale();

// A time-out for a wait on a condition, stretched by time_scale(). The wait ends as soon as its
// condition holds, so only a hang pays the whole of it.
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);

// Polls `done` every few milliseconds until it holds or scaled(`timeout`) passes; whether it held.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + scaled(timeout);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace quillon::testing
