#pragma once

#include <string>

namespace quillon::platform {

// Whether a link is one the system's own handler opens: http, https, mailto or tel.
bool is_system_link(const std::string& url);

// Hands `url` to the desktop's handler (xdg-open, started with an argument vector, never a
// shell). Returns whether the handler could be started.
bool open_with_system_handler(const std::string& url);

}  // namespace quillon::platform
