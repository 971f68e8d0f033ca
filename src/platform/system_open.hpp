#pragma once

#include <string>

namespace quillon::platform {

// Sets the process's file-creation mask so that what it creates is private to its user
// (folders 0700, files 0600). Programs it starts get the usual mask back.
void make_created_files_private();

// Whether a link is one the system's own handler opens: http, https, mailto or tel.
bool is_system_link(const std::string& url);

// Hands `url` to the desktop's handler (xdg-open, started with an argument vector, never a
// shell). Returns whether the handler could be started.
bool open_with_system_handler(const std::string& url);

}  // namespace quillon::platform
