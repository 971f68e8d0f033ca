/*
 * Forwards window calls to a layer that is loaded from a shared object at run time.
 * start_windowing decides whether there is one: it checks the environment, loads the module,
 * checks its version through the entry function and starts it. The outcome is the one shared
 * pointer, null in headless mode, which the forwarding functions test before each call. They read
 * it without a lock, so start_windowing has to finish before other threads use them.
 */
#include "platform/window.hpp"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdlib>

#include "platform/identity.hpp"
#include "platform/plugins/process.hpp"
#include "platform/system_open.hpp"
#include "platform/window_layer.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::window";

// Set once by start_windowing, on the main thread, before any other thread asks for it.
WindowLayer* layer = nullptr;

bool headless_requested() {
  const char* value = std::getenv("QUILLON_HEADLESS");
  return value && std::string_view(value) == "1";
}

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value && *value) return true;
  }
  return false;
}

// The module gets this function's address in WindowHost, so its messages reach the program's own
// log.
void log_for_module(logging::Level level, std::string_view target, std::string_view message) {
  logging::write(level, target, message);
}

// Next to the program (the build tree), else where the installation puts it.
std::filesystem::path find_window_module() {
  const std::filesystem::path folder = program_path().parent_path();
  const std::filesystem::path beside = folder / kWindowModuleFile;
  std::error_code error;
  // The error_code overload keeps a failed check from throwing; it then counts as not found and
  // the installed path is used.
  if (std::filesystem::exists(beside, error)) return beside;
  return (folder / QUILLON_WINDOW_MODULE_DIR / kWindowModuleFile).lexically_normal();
}

WindowLayer* load_window_layer() {
  std::filesystem::path file;
  try {
    // Building the paths can throw; caught here, that costs the window and not the start of the
    // program.
    file = find_window_module();
  } catch (const std::exception& failure) {
    logging::error(kLogTarget, "cannot find the window module: {}", failure.what());
    return nullptr;
  }
  // Kept open for the life of the process.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    logging::error(kLogTarget, "cannot load the window module: {}", ::dlerror());
    return nullptr;
  }
  const auto entry = reinterpret_cast<WindowLayerEntry>(::dlsym(module, kWindowLayerEntry));
  // Static, because the module receives its address and may use it after this function has
  // returned.
  static const WindowHost host{log_for_module, is_system_link, open_with_system_handler};
  // A missing entry symbol and a refused version both end as null, and share one log message.
  WindowLayer* loaded = entry ? entry(kWindowLayerVersion, &host) : nullptr;
  if (!loaded) logging::error(kLogTarget, "{} is not this build's window module", file.string());
  return loaded;
}

}  // namespace

bool start_windowing() {
  if (headless_requested() || !display_present()) return false;
  layer = load_window_layer();
  // A layer that fails to start is forgotten, so windowing_active and the calls below behave as in
  // headless mode.
  if (layer && !layer->start()) layer = nullptr;
  if (!layer) logging::warn(kLogTarget, "no usable display: running without a window");
  return layer != nullptr;
}

bool windowing_active() { return layer != nullptr; }

WindowOptions main_window_options(const std::string& url) {
  WindowOptions options;
  options.label = "main";
  options.title = std::string(kProductName);
  options.url = url;
  options.width = 800;
  options.height = 600;
  options.maximized = true;
  return options;
}

void open_window(const WindowOptions& options, const std::filesystem::path& app_dir) {
  if (layer) layer->open_window(options, app_dir);
}

void on_window_closed(std::function<void(const std::string& label)> handler) {
  if (layer) layer->on_window_closed(std::move(handler));
}

bool window_open(const std::string& label) { return layer && layer->window_open(label); }

void present_window(const std::string& label) {
  if (layer) layer->present_window(label);
}

void destroy_window(const std::string& label) {
  if (layer) layer->destroy_window(label);
}

void run_on_main_thread(std::function<void()> job) {
  // Without a layer the job is dropped, not run on the calling thread.
  if (layer) layer->run_on_main_thread(std::move(job));
}

void request_focus(const std::string& label) {
  if (layer) layer->request_focus(label);
}

void run_main_loop() {
  // Without a layer this returns at once, so it does not keep a headless process running.
  if (layer) layer->run_main_loop();
}

void quit_main_loop() {
  if (layer) layer->quit_main_loop();
}

void show_warning_dialog(std::string_view text) {
  if (layer) layer->show_warning_dialog(text);
}

void show_open_dialog(const std::string& label, const OpenDialogOptions& options, Responder respond) {
  if (layer) layer->show_open_dialog(label, options, std::move(respond));
}

void print_window(const std::string& label, Responder respond) {
  if (layer) layer->print_window(label, std::move(respond));
}

void run_test_script(const std::string& label, const std::string& script, Responder respond) {
  if (layer) return layer->run_test_script(label, script, std::move(respond));
  // The error text is dumped as JSON, so it arrives as a quoted string.
  respond({false, nlohmann::json("There is no window").dump()});
}

}  // namespace quillon::platform
