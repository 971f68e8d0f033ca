#include "support/memory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
#include <cstddef>
// The sanitizer runtime's count of live heap bytes (its header is not shipped with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quillon::testing {
namespace {

#ifdef __SANITIZE_ADDRESS__
// Under the address sanitizer freed blocks stay resident in its quarantine, so the resident size
// counts bodies long let go; the allocator's count of live bytes, sampled, is what is held.
struct Watch {
  std::uint64_t idle = 0;
  std::atomic<std::uint64_t> peak{0};
  std::atomic<bool> watching{false};
  std::thread sampler;
};
Watch watch;

void start() {
  watch.idle = __sanitizer_get_current_allocated_bytes();
  watch.peak = watch.idle;
  watch.watching = true;
  watch.sampler = std::thread([] {
    while (watch.watching) {
      const std::uint64_t held = __sanitizer_get_current_allocated_bytes();
      std::uint64_t peak = watch.peak;
      while (held > peak && !watch.peak.compare_exchange_weak(peak, held)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

std::uint64_t stop() {
  watch.watching = false;
  watch.sampler.join();
  return watch.peak > watch.idle ? watch.peak - watch.idle : 0;
}
#else
std::uint64_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}

std::uint64_t idle_resident = 0;

void start() {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
  idle_resident = status_kib("VmRSS:");
}

std::uint64_t stop() {
  const std::uint64_t peak = status_kib("VmHWM:");
  return peak > idle_resident ? peak - idle_resident : 0;
}
#endif

}  // namespace

void start_memory_watch() { start(); }

std::uint64_t stop_memory_watch() { return stop(); }

}  // namespace quillon::testing
