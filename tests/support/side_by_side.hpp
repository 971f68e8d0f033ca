#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Timing a request beside a hostile load within one run: the same request is taken alternately
// without the load and with it, so that whatever else loads the machine weighs on both sides.
namespace quillon::testing {

using Duration = std::chrono::steady_clock::duration;

struct Latencies {
  std::vector<Duration> samples;

  // The `percent` percentile by nearest rank; zero without samples.
  Duration percentile(double percent) const;
  // "p50 1.2 ms, p99 8.0 ms, slowest 9.1 ms over 60 requests"
  std::string summary() const;
};

struct SideBySide {
  Latencies quiet;
  Latencies loaded;
};

// `rounds` times: requests without the load, the load started, requests with it, the load stopped;
// each phase makes at least `per_round` requests and lasts at least `phase` (so that a load that
// changes over time is met in each of its stages). `request` makes one request, checks its answer
// and gives its time.
SideBySide measure_side_by_side(int rounds, int per_round, Duration phase, const std::function<void()>& start_load,
                                const std::function<void()>& stop_load, const std::function<Duration()>& request);

// What a request beside a hostile load may take: a generous `factor` over the same request without
// it, and never less than `floor` stretched by time_scale() when it is judged (the build's slowness
// times the load), since a loaded machine's pauses fall on one side or the other and grow with the load.
Duration allowed_beside(Duration control, double factor = 10, Duration floor = std::chrono::seconds(2));

template <typename Request>
Duration time_of(Request&& request) {
  const auto started = std::chrono::steady_clock::now();
  request();
  return std::chrono::steady_clock::now() - started;
}

}  // namespace quillon::testing
