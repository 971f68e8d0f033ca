#pragma once

#include <string_view>

namespace quillon::platform {

inline constexpr std::string_view kProductName = "Tellaro Quillon";
inline constexpr std::string_view kProductVersion = QUILLON_VERSION;
// Names the per-user application folder; changing it orphans every installed user's data.
inline constexpr std::string_view kAppIdentifier = "com.tellaro.quillon";

// Appended to the online-services address to ask for an update.
inline constexpr std::string_view kUpdateEndpointPath = "/updates/Quillon/{{target}}/{{arch}}/{{current_version}}";
// Every update package must be signed with the secret half of this minisign key (the Base64 text
// of its public-key file).
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUZDQUZDQjA4NkZCREU3OApSV1I0M3Z1R3NQektINi9rd3BFOWs3Z1BN"
    "K1lqNFpIK0VaMVBpVHVCTDZrL0hVMmV6c3BOVVlwRgo=";

}  // namespace quillon::platform
