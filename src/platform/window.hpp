#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quillon::platform {

// Chooses between windows and headless mode, once, on the main thread, before any other call
// of this file: windows need a display (X11 or Wayland) and QUILLON_HEADLESS other than "1".
// Initialises GTK when it chooses windows. Returns whether it did.
bool start_windowing();

// Whether start_windowing chose windows.
bool windowing_active();

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;   // when not maximized
  int height = 600;
  bool maximized = false;
  bool centered = false;
};

// Window "main": the product's title, maximized, 800 x 600 when restored, at `url`.
WindowOptions main_window_options(const std::string& url);

// Opens a web view window (main thread). Every window shares one web context whose data
// (local storage, caches) is kept under `app_dir`, so it survives restarts and the windows
// see the same local storage. The page finds `window.__QUILLON_DESKTOP__` (its label) set before
// its scripts run, which is how the interface knows it has the desktop's dialogs and printing.
void open_window(const WindowOptions& options, const std::filesystem::path& app_dir);

// Called on the main thread with the label of each window that closes (set once, before the
// first window opens).
void on_window_closed(std::function<void(const std::string& label)> handler);

// Whether a window labelled `label` is open (main thread).
bool window_open(const std::string& label);

// Runs `job` on the main thread, from any thread.
void run_on_main_thread(std::function<void()> job);

// Asks window `label` for the input focus, from any thread. A minimised or hidden window stays
// as it is; without windows, or without that window, nothing happens.
void request_focus(const std::string& label);

// Runs the main loop until the last window has closed or quit_main_loop is called.
void run_main_loop();

// Ends run_main_loop, from any thread.
void quit_main_loop();

}  // namespace quillon::platform
