#include "platform/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/identity.hpp"
#include "platform/system_open.hpp"
#include "platform/window_registry.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::window";

bool windows_chosen = false;
// A stop asked for while no main loop runs (during init, or inside a dialog's own loop) must
// still end the next one.
bool quit_requested = false;

// Labels of the open windows; touched on the main thread only.
std::map<std::string, GtkWidget*>& open_windows() {
  static std::map<std::string, GtkWidget*> windows;
  return windows;
}

logging::Level glib_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return logging::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return logging::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logging::Level::Info;
  return logging::Level::Debug;
}

// GTK's, GLib's and WebKit's own records go to the program's log targets.
GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const auto value = static_cast<const char*>(fields[i].value);
    if (!value) continue;
    const std::string_view text = fields[i].length < 0 ? std::string_view(value)
                                                       : std::string_view(value, std::size_t(fields[i].length));
    if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = text;
    if (std::string_view(fields[i].key) == "MESSAGE") message = text;
  }
  // Debug records only when G_MESSAGES_DEBUG asks for them, as GLib itself does.
  if (g_log_writer_default_would_drop(flags, std::string(domain).c_str())) return G_LOG_WRITER_HANDLED;
  logging::write(glib_level(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

bool headless_requested() {
  const char* value = std::getenv("QUILLON_HEADLESS");
  return value && std::string_view(value) == "1";
}

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

WebKitWebContext* shared_web_context(const std::filesystem::path& app_dir) {
  static WebKitWebContext* context = nullptr;
  if (!context) {
    const std::string data = (app_dir / "webview").string();
    const std::string cache = (app_dir / "webview" / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  return context;
}

// Ctrl with plus, minus or zero never zooms the page.
gboolean swallow_zoom_keys(GtkWidget*, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return TRUE;
    default:
      return FALSE;
  }
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

// A link that targets a new window, or one clicked with Ctrl or Shift, opens in the system's
// handler when it is http, https, mailto or tel.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool modified_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  if (!new_window && !modified_click) return FALSE;
  const std::string uri = request_uri(action);
  if (!is_system_link(uri)) return FALSE;
  open_with_system_handler(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and target links that reach this far: the system links go out, nothing opens
// inside the program (the print window is opened by label, not by the page).
GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const std::string uri = request_uri(action);
  if (is_system_link(uri)) open_with_system_handler(uri);
  return nullptr;
}

std::function<void(const std::string&)>& window_closed_handler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

void forget_window(GtkWidget* window, gpointer) {
  auto& windows = open_windows();
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->second == window) {
      const std::string label = it->first;
      windows.erase(it);
      if (window_closed_handler()) window_closed_handler()(label);
      break;
    }
  }
  if (windows.empty()) gtk_main_quit();
}

// Closing a window first asks its page to send what was typed and not yet stored (the page's
// own unload handlers cannot be relied on once the window is gone, and the program may end with
// it); the window goes when the page has answered, or after this long at the latest.
constexpr guint kFinishSavesMs = 3000;
constexpr char kClosingKey[] = "quillon-closing";
constexpr std::string_view kFinishSavesScript =
    "if (typeof window.__quillonFinishSaves === 'function') await window.__quillonFinishSaves(); return true;";

// One close in progress: whichever of the page's answer and the time limit comes first closes.
struct Closing {
  explicit Closing(GtkWidget* window) : window(GTK_WIDGET(g_object_ref(window))) {}
  ~Closing() { g_object_unref(window); }
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;

  void close() {
    if (std::exchange(closed, true)) return;
    if (timer) g_source_remove(std::exchange(timer, 0));
    gtk_widget_destroy(window);
  }

  GtkWidget* window;
  guint timer = 0;
  bool closed = false;
};

void saves_finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Closing>> closing(static_cast<std::shared_ptr<Closing>*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  if (error) {
    logging::warn(kLogTarget, "the page could not finish its pending saves before closing: {}", error->message);
    g_error_free(error);
  }
  (*closing)->close();
}

gboolean ask_page_before_closing(GtkWidget* window, GdkEvent*, gpointer) {
  // Asked already: the close is under way.
  if (g_object_get_data(G_OBJECT(window), kClosingKey)) return TRUE;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return FALSE;
  g_object_set_data(G_OBJECT(window), kClosingKey, GINT_TO_POINTER(1));
  auto closing = std::make_shared<Closing>(window);
  closing->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFinishSavesMs,
      [](gpointer data) -> gboolean {
        auto& closing = *static_cast<std::shared_ptr<Closing>*>(data);
        closing->timer = 0;
        logging::warn(kLogTarget, "the page did not finish its pending saves in time; closing");
        closing->close();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Closing>(closing), [](gpointer data) { delete static_cast<std::shared_ptr<Closing>*>(data); });
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(child), kFinishSavesScript.data(),
                                                 static_cast<gssize>(kFinishSavesScript.size()), nullptr, nullptr,
                                                 nullptr, nullptr, saves_finished,
                                                 new std::shared_ptr<Closing>(closing));
  return TRUE;
}

gboolean focus_now(gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GtkWindow* window = find_window(*label);
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return G_SOURCE_REMOVE;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native && (gdk_window_get_state(native) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN))) {
    return G_SOURCE_REMOVE;
  }
  gtk_window_present(window);
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkWindow* find_window(const std::string& label) {
  auto& windows = open_windows();
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : GTK_WINDOW(it->second);
}

WebKitWebView* find_web_view(const std::string& label) {
  GtkWindow* window = find_window(label);
  if (!window) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

bool window_open(const std::string& label) { return find_window(label) != nullptr; }

void run_on_main_thread(std::function<void()> job) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
        (*job)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)));
}

bool start_windowing() {
  if (headless_requested() || !display_present()) return windows_chosen = false;
  g_log_set_writer_func(write_glib_record, nullptr, nullptr);
  // The window class matches the desktop entry and the icon its installed name.
  g_set_prgname("tellaro-quillon");
  windows_chosen = gtk_init_check(nullptr, nullptr);
  if (windows_chosen) gtk_window_set_default_icon_name("tellaro-quillon");
  if (!windows_chosen) logging::warn(kLogTarget, "no usable display: running without a window");
  return windows_chosen;
}

bool windowing_active() { return windows_chosen; }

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
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_widget_set_name(window, options.label.c_str());
  if (options.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (options.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string flag = "window.__QUILLON_DESKTOP__ = Object.freeze({ label: " +
                           nlohmann::json(options.label).dump() + " });";
  WebKitUserScript* script = webkit_user_script_new(flag.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(app_dir),
                                                     "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(create_web_view), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(swallow_zoom_keys), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(ask_page_before_closing), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(forget_window), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  open_windows()[options.label] = window;
  webkit_web_view_load_uri(view, options.url.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  logging::debug(kLogTarget, "window {} opened: {}", options.label, options.title);
}

void on_window_closed(std::function<void(const std::string& label)> handler) {
  window_closed_handler() = std::move(handler);
}

void request_focus(const std::string& label) {
  if (!windows_chosen) return;
  g_idle_add(focus_now, new std::string(label));
}

void run_main_loop() {
  if (!quit_requested) gtk_main();
}

void quit_main_loop() {
  g_idle_add(
      [](gpointer) -> gboolean {
        quit_requested = true;
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace quillon::platform
