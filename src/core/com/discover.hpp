#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "core/com/station_client.hpp"
#include "platform/paths.hpp"

namespace quillon {

class AppHandle;

// Scans hosts 1 to 254 of the /24 of `local` (the mask is never consulted) on port 8899 with
// GET "/discover", all at once, and gives the first host whose reply reads as a DiscvoerResponse
// naming `account_id`; the other probes are then abandoned. Of successes that complete in one
// wake, the lowest host wins. A host that `may_pair` refuses counts as not answering (nothing:
// every host may pair). Nothing when no host answers so within `timeout`.
std::optional<platform::Ipv4Address> find_secretary_station(
    const platform::Ipv4Address& local, std::string_view account_id,
    std::chrono::milliseconds timeout = com::kLinkRequestTimeout,
    const std::function<bool(const platform::Ipv4Address&)>& may_pair = {});

// The scan of the discover_secretary command: announces Active, finds and pairs with the
// station, stores its address, sets the status and announces Idle. The paired station is kept
// while it answers, as "/connect" keeps it (may_pair_with). Every network failure ends in a
// status; only a database failure escapes (and then Idle is not announced).
void run_discovery(AppHandle& app);

}  // namespace quillon
