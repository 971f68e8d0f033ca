/*
 * Stretches test waits by how busy the machine is. The load is held between 1 and 8 and multiplied
 * by the build's factor; scaled() applies the result once, while Patience reads it again as the
 * wait goes on.
 */
#include "support/timing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace quillon::testing {
namespace {

double from_environment(const char* name) {
  const char* text = std::getenv(name);
  // Unset, unreadable as a number or below 1 all count as 1, so no wait is shortened.
  return std::max(text ? std::atof(text) : 1.0, 1.0);
}

// A hang still ends: past this, a busier machine stretches the waits no further.
constexpr double kMostLoad = 8;

}  // namespace

double machine_load() {
  // "0.52 0.58 0.59 3/467 12345": the averages, then the threads runnable now (this one too).
  std::ifstream file("/proc/loadavg");
  double last_minute = 0;
  double averages[2];
  long runnable = 0;
  char slash = 0;
  if (!(file >> last_minute >> averages[0] >> averages[1] >> runnable >> slash)) return 1;
  const long online = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
  // With a last minute of 6 and 13 runnable on 4 cores, max(6, 12) / 4 = 3.
  const double busy = std::max(last_minute, static_cast<double>(runnable - 1)) / static_cast<double>(online);
  return std::clamp(busy, 1.0, kMostLoad);
}

double time_scale() {
  // The environment is read once per process, the load at each call.
  static const double build = from_environment("QUILLON_TEST_BUILD_SCALE");
  static const double given = from_environment("QUILLON_TEST_TIME_SCALE");
  return std::max(given, build * machine_load());
}

std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(double(timeout.count()) * time_scale()));
}

Patience::Patience(std::chrono::milliseconds quiet) : left_ms_(static_cast<double>(quiet.count())) {}

bool Patience::spent() {
  const auto now = Clock::now();
  // Charged at the scale read earlier, before it is renewed below: at scale 4, 100 ms of waiting
  // spends 25 ms.
  left_ms_ -= std::chrono::duration<double, std::milli>(now - last_).count() / scale_;
  last_ = now;
  if (now - scale_read_ >= 100ms) {
    scale_ = time_scale();
    scale_read_ = now;
  }
  return left_ms_ <= 0;
}

}  // namespace quillon::testing
