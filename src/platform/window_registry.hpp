#pragma once

#include <gtk/gtk.h>

#include <string>

namespace quillon::platform {

// The open GTK window with `label`, or null. Main thread only (inside the platform layer).
GtkWindow* find_window(const std::string& label);

}  // namespace quillon::platform
