#pragma once

namespace quillon::platform {

// The warning that the database could not be brought up to date. With windows: a blocking
// message dialog (main thread). Headless: the same text on standard error and in the log,
// without waiting for anyone.
void show_database_error_dialog();

}  // namespace quillon::platform
