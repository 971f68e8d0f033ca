/*
 * Remembers under a mutex the one address that last stayed silent; an answer from that same
 * address clears it.
 */
#include "core/com/presence.hpp"

namespace quillon::com {

void StationPresence::answered(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (silent_ == address) silent_.clear();
}

void StationPresence::silent(const std::string& address) {
  std::lock_guard lock(mutex_);
  silent_ = address;
}

bool StationPresence::found_silent(const std::string& address) const {
  std::lock_guard lock(mutex_);
  // An empty silent_ means none is recorded.
  return !address.empty() && silent_ == address;
}

}  // namespace quillon::com
