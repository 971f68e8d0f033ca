#pragma once

namespace quillon::platform {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts afterwards, so
// that only wait_for_stop_signal receives them. Call before any thread exists.
void block_stop_signals();

// Waits for SIGTERM or SIGINT and returns its number.
int wait_for_stop_signal();

}  // namespace quillon::platform
