#pragma once

namespace quillon::platform {

// Catches SIGTERM and SIGINT from now on: instead of ending the process, they wake
// wait_for_stop_signal. No signal is blocked, so programs started later (web processes,
// xdg-open and what it opens) get the ordinary dispositions.
void catch_stop_signals();

// Wakes wait_for_stop_signal as a stop signal would (the program ends or restarts itself).
void request_stop();

// Waits for SIGTERM or SIGINT (one that arrived earlier counts) and returns its number.
int wait_for_stop_signal();

}  // namespace quillon::platform
