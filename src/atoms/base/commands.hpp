#pragma once

#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// What the interface learns at start besides the settings: the link state, this station's
// address, the oldest visit and the application paths.
AppData app_data(AppHandle& app);

}  // namespace quillon
