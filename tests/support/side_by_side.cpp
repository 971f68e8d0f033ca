/*
 * Takes paired timings of one request, without and with a load, and turns them into figures a test
 * can compare. The measuring loop appends to two sample lists that grow over the rounds;
 * percentiles are computed later from a sorted copy, so the samples keep the order they were taken
 * in.
 */
#include "support/side_by_side.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "support/timing.hpp"

namespace quillon::testing {

Duration Latencies::percentile(double percent) const {
  if (samples.empty()) return Duration::zero();
  std::vector<Duration> sorted = samples;
  std::ranges::sort(sorted);
  // With 60 samples, p50 is rank 30 and p99 is ceil(59.4) = 60, the slowest; the clamp below lifts
  // rank 0 to 1.
  const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

std::string Latencies::summary() const {
  const auto ms = [](Duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  return fmt::format("p50 {:.1f} ms, p99 {:.1f} ms, slowest {:.1f} ms over {} requests", ms(percentile(50)),
                     ms(percentile(99)), ms(percentile(100)), samples.size());
}

SideBySide measure_side_by_side(int rounds, int per_round, Duration phase, const std::function<void()>& start_load,
                                const std::function<void()>& stop_load, const std::function<Duration()>& request) {
  SideBySide measured;
  const auto take = [&](Latencies& into) {
    const auto started = std::chrono::steady_clock::now();
    // Goes on until both the count and the time are reached, so the last request may end after
    // `phase`.
    for (int i = 0; i < per_round || std::chrono::steady_clock::now() - started < phase; ++i) {
      into.samples.push_back(request());
    }
  };
  for (int round = 0; round < rounds; ++round) {
    take(measured.quiet);
    start_load();
    take(measured.loaded);
    stop_load();
  }
  return measured;
}

Duration allowed_beside(Duration control, double factor, Duration floor) {
  const auto times = [](Duration duration, double by) {
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double, Duration::period>(static_cast<double>(duration.count()) * by));
  };
  // At a time scale of 1.5, a 50 ms control with the defaults gives max(500 ms, 3 s) = 3 s.
  return std::max(times(control, factor), times(floor, time_scale()));
}

}  // namespace quillon::testing
