#pragma once

namespace quillon {

class AppHandle;

// The start-up sequence, run once on the main thread before the interface answers anything:
// the application folders, a staged restore, the database (a failed migration run shows the
// database warning and start-up goes on), then AppState, then the secretary link loop and the
// LAN server, which live as long as `app`. Throws on any other failure, which
// ends start-up.
void init_app(AppHandle& app);

}  // namespace quillon
