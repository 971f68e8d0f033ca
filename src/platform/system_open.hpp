#pragma once

#include <string>

namespace quillon::platform {

// Sets the process's file-creation mask so that what it creates is private to its user
// (folders 0700, files 0600). Programs it starts get the usual mask back.
void make_created_files_private();

// Whether a link is one the system's own handler opens: http, https, mailto or tel.
bool is_system_link(const std::string& url);

// Starts `program` (looked up in PATH) with the one argument `argument`, detached: an argument
// vector, never a shell, and the child is reaped without anyone waiting for it. Returns whether
// the program could be started.
bool start_detached(const std::string& program, const std::string& argument);

// Hands `url` to the desktop's handler (xdg-open). Returns whether the handler could be started.
bool open_with_system_handler(const std::string& url);

}  // namespace quillon::platform
