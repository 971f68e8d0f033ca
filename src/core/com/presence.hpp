#pragma once

#include <mutex>
#include <string>

namespace quillon::com {

// What the link loop last learnt of the stored secretary station: whether its address answered.
// A station that still answers keeps its pairing against another address that asks for it.
// Thread-safe.
class StationPresence {
 public:
  // The last request to `address` got an HTTP answer, or got none.
  void answered(const std::string& address);
  void silent(const std::string& address);
  // True when the last request to `address` got no answer.
  bool found_silent(const std::string& address) const;

 private:
  mutable std::mutex mutex_;
  std::string silent_;
};

}  // namespace quillon::com
