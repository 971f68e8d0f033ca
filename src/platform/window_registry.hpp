#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quillon::platform {

// The open GTK window with `label`, or null. Main thread only (inside the platform layer).
GtkWindow* find_window(const std::string& label);

// The web view of the open window with `label`, or null. Main thread only.
WebKitWebView* find_web_view(const std::string& label);

}  // namespace quillon::platform
