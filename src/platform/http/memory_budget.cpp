/*
 * Takes request body memory from an atomic counter without a lock, and turns a failed take into a
 * thrown 503.
 */
#include "platform/http/memory_budget.hpp"

#include <string>

#include "platform/http/body.hpp"

namespace quillon::platform::http {

RequestRefused want_of_room() { return RequestRefused(503, std::string(kBudgetSpent)); }

void refuse_for_want_of_room() { throw want_of_room(); }

void MemoryAccount::take_or_refuse(std::uint64_t bytes) {
  if (!take(bytes)) refuse_for_want_of_room();
}

bool MemoryBudget::take(std::uint64_t bytes) {
  std::uint64_t left = left_.load();
  // A failed exchange reloads `left`, so the check below runs again and the subtraction can't
  // wrap.
  do {
    if (left < bytes) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes));
  return true;
}

}  // namespace quillon::platform::http
