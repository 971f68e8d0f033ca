#pragma once

#include <string_view>

namespace quillon::platform {

inline constexpr std::string_view kProductName = "Tellaro Quillon";
inline constexpr std::string_view kProductVersion = QUILLON_VERSION;
// Names the per-user application folder; changing it orphans every installed user's data.
inline constexpr std::string_view kAppIdentifier = "com.tellaro.quillon";

}  // namespace quillon::platform
