#pragma once

#include <cstdint>

// The resident memory of this process, for tests that bound what an attack may make it hold.
namespace quillon::testing {

// Resident now, and the peak since the last reset_peak_memory(), in bytes.
std::uint64_t current_memory();
std::uint64_t peak_memory();
void reset_peak_memory();

// The peak growth over the resident memory before it while `attack` runs.
template <typename Attack>
std::uint64_t memory_growth_during(Attack&& attack) {
  reset_peak_memory();
  const std::uint64_t idle = current_memory();
  attack();
  const std::uint64_t peak = peak_memory();
  return peak > idle ? peak - idle : 0;
}

}  // namespace quillon::testing
