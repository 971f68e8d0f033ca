#pragma once

// The boundary between the program and its window module, the one part of it that links GTK and
// WebKitGTK. The module is a shared object opened at run time only when a window will be shown,
// so that a headless process neither maps nor relocates the GUI libraries. It is built from the
// same sources in the same build as the program: the two sides share these C++ types, and the
// version below refuses a module of another build of this boundary.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/window.hpp"
#include "utils/log.hpp"

namespace quillon::platform {

inline constexpr int kWindowLayerVersion = 2;

// The module's file name; it lies next to the program, or installed in kWindowModuleDir relative
// to the program's folder.
inline constexpr std::string_view kWindowModuleFile = "tellaro-quillon-window.so";

// What the module uses of the program.
struct WindowHost {
  void (*log)(logging::Level level, std::string_view target, std::string_view message);
  bool (*is_system_link)(const std::string& url);
  bool (*open_with_system_handler)(const std::string& url);
};

// The window calls of window.hpp, as the module implements them (see there).
class WindowLayer {
 public:
  virtual ~WindowLayer() = default;

  // Initialises GTK; false without a usable display.
  virtual bool start() = 0;
  virtual void open_window(const WindowOptions& options, const std::filesystem::path& app_dir) = 0;
  virtual void on_window_closed(std::function<void(const std::string& label)> handler) = 0;
  virtual bool window_open(const std::string& label) = 0;
  virtual void present_window(const std::string& label) = 0;
  virtual void destroy_window(const std::string& label) = 0;
  virtual void run_on_main_thread(std::function<void()> job) = 0;
  virtual void request_focus(const std::string& label) = 0;
  virtual void run_main_loop() = 0;
  virtual void quit_main_loop() = 0;
  virtual void show_warning_dialog(std::string_view text) = 0;
  virtual void show_open_dialog(const std::string& label, const OpenDialogOptions& options, Responder respond) = 0;
  virtual void print_window(const std::string& label, Responder respond) = 0;
  virtual void run_test_script(const std::string& label, const std::string& script, Responder respond) = 0;
};

// The module's one exported function: its layer (made once), or null when `version` is not the
// module's own.
using WindowLayerEntry = WindowLayer* (*)(int version, const WindowHost* host);
inline constexpr const char* kWindowLayerEntry = "quillon_window_layer";

}  // namespace quillon::platform
