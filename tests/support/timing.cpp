#include "support/timing.hpp"

#include <algorithm>
#include <cstdlib>

namespace quillon::testing {

double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("QUILLON_TEST_TIME_SCALE");
    const double value = text ? std::atof(text) : 1.0;
    return std::max(value, 1.0);
  }();
  return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(double(timeout.count()) * time_scale()));
}

}  // namespace quillon::testing
