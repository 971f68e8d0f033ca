#pragma once

#include <chrono>
#include <memory>

namespace quillon {

class AppHandle;

inline constexpr std::chrono::milliseconds kLinkLoopWait = std::chrono::seconds(5);

// One round of the link: announces the local address, pings the stored station with the
// snapshot (without patients), announces its pending bookings, and stores and announces the
// status. Network failures become a status; a database that stays busy past its wait leaves the
// status to the next cycle (noted at debug level); any other database failure throws.
void run_link_cycle(AppHandle& app);

// Starts the link loop on a thread of its own: a cycle at once, then one `wait` after the end of
// each. A cycle that fails is logged and the next one runs. The loop ends (promptly) when the
// returned handle is destroyed.
std::shared_ptr<void> start_secretary_link(AppHandle& app, std::chrono::milliseconds wait = kLinkLoopWait);

// Test hook (QUILLON_TEST_HOOKS=1): while held, link loops run no cycle, so an event a test pushes
// is not overwritten by the loop's own. Returns once no cycle is under way.
void hold_secretary_link(bool held);

}  // namespace quillon
