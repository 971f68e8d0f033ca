/*
 * Reads this process's resident memory from the kernel's status file, as it stands and at its
 * peak, and resets that peak.
 */
#include "support/memory.hpp"

#include <fstream>
#include <string>
#include <string_view>

namespace quillon::testing {
namespace {

std::uint64_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel counts in kB, so "VmRSS: 2048 kB" becomes 2097152 bytes; stoull skips the blanks
    // and stops at the unit.
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}

}  // namespace

std::uint64_t current_memory() { return status_kib("VmRSS:"); }

std::uint64_t peak_memory() { return status_kib("VmHWM:"); }

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quillon::testing
