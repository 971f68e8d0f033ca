#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handlers/dispatch.hpp"

namespace quillon::platform {

// Chooses between windows and headless mode, once, on the main thread, before any other call
// of this file: windows need a display (X11 or Wayland) and QUILLON_HEADLESS other than "1".
// Only then is the window module (GTK and WebKitGTK) loaded and GTK initialised; a headless
// process never maps them. Returns whether windows were chosen.
bool start_windowing();

// Whether start_windowing chose windows. Every call below other than run_main_loop and
// quit_main_loop does nothing (or answers false) without them.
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

// Raises window `label` above the others and gives it the focus (main thread).
void present_window(const std::string& label);

// Closes window `label`, as its close button would (main thread).
void destroy_window(const std::string& label);

// Runs `job` on the main thread, from any thread.
void run_on_main_thread(std::function<void()> job);

// Asks window `label` for the input focus, from any thread. A minimised or hidden window stays
// as it is; without windows, or without that window, nothing happens.
void request_focus(const std::string& label);

// Runs the main loop until the last window has closed or quit_main_loop is called.
void run_main_loop();

// Ends run_main_loop, from any thread.
void quit_main_loop();

// A blocking warning with an OK button over window "main" (or alone), titled with the product
// name (main thread).
void show_warning_dialog(std::string_view text);

// A file type offered by the open dialog: its name and the extensions it shows.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

// A case-insensitive glob for one extension: "png" gives "*.[pP][nN][gG]".
inline std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      pattern += '[';
      pattern += lower ? c : static_cast<char>(c - 'A' + 'a');
      pattern += upper ? c : static_cast<char>(c - 'a' + 'A');
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob characters stand for themselves only inside brackets.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The desktop's file chooser over window `label` (main thread). Answers the chosen path, a list
// of paths when `multiple`, or null when cancelled.
void show_open_dialog(const std::string& label, const OpenDialogOptions& options, Responder respond);

// The page of window `label` on A5 without margins, through the print dialog (main thread);
// answered when printing has ended or the dialog was cancelled.
void print_window(const std::string& label, Responder respond);

// Test hooks only: runs `script` as the body of an async function in the page of window `label`
// (main thread); answers the JSON of what it returns (awaited), or rejects with its failure.
void run_test_script(const std::string& label, const std::string& script, Responder respond);

}  // namespace quillon::platform
