#pragma once

#include <filesystem>
#include <string>

namespace quillon {

class AppHandle;

// The start-up sequence, run once on the main thread before the interface answers anything:
// the application folders, a staged restore, the database (a failed migration run shows the
// database warning and start-up goes on), then AppState, then the secretary link loop and the
// LAN server, which live as long as `app`. Throws on any other failure, which
// ends start-up. `clinic_account_id` comes from the station settings, read once by the caller.
void init_app(AppHandle& app, std::string clinic_account_id);

// What start-up leaves to the worker pool once the interface answers: the whole application
// folder made private, as an older install may have left it open (a walk over every paper), and
// the partial archives, snapshots and unpacked restores that a crash left removed.
void finish_start_in_background(const std::filesystem::path& app_dir);

}  // namespace quillon
