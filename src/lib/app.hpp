#pragma once

namespace quillon {

// Builds the application (window or headless, interface server, single instance, logging),
// runs setup and init, and serves until the last window closes or a stop signal arrives.
// Returns the process exit status.
int app_run(int argc, char** argv);

}  // namespace quillon
