#pragma once

#include <cstdint>

// The memory this process holds, for tests that bound what an attack may make it hold.
namespace quillon::testing {

// Watching starts from what the process holds now; stopping gives the peak growth over it, in bytes.
void start_memory_watch();
std::uint64_t stop_memory_watch();

template <typename Attack>
std::uint64_t memory_growth_during(Attack&& attack) {
  start_memory_watch();
  attack();
  return stop_memory_watch();
}

}  // namespace quillon::testing
