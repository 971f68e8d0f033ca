// The window module: everything of the program that calls GTK or WebKitGTK. Built as a shared
// object of its own (see platform/window_layer.hpp) and opened only when a window will be shown.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/identity.hpp"
#include "platform/window_layer.hpp"

namespace quillon {

namespace platform {
namespace {
// Set by quillon_window_layer before it hands out the layer. The signal handlers below use it
// without a null check, so it must be in place before a window opens and must stay valid as long
// as one of them can run.
const WindowHost* host = nullptr;
}  // namespace
}  // namespace platform

// The module's records go to the program's log targets.
void logging::write(Level level, std::string_view target, std::string_view message) {
  // A record written before the host is known is dropped, since there is nowhere to send it yet.
  if (platform::host) platform::host->log(level, target, message);
}

namespace platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::window";
constexpr std::string_view kWebviewTarget = "tellaro_quillon::platform::webview";

// Labels of the open windows; touched on the main thread only.
std::map<std::string, GtkWidget*>& open_windows() {
  // Kept inside the function so that it is built on first use. It holds plain pointers and no
  // references: forget_window takes an entry out when its widget is destroyed, and without that
  // the lookups below would hand out dead widgets.
  static std::map<std::string, GtkWidget*> windows;
  return windows;
}

// Callers look the window up again by label for each request instead of keeping the pointer,
// because it may have been closed in between. A label that is not open gives null.
GtkWindow* find_window(const std::string& label) {
  auto& windows = open_windows();
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : GTK_WINDOW(it->second);
}

WebKitWebView* find_web_view(const std::string& label) {
  GtkWindow* window = find_window(label);
  if (!window) return nullptr;
  // open_window puts the web view straight into the window as its single child, so the child is
  // the view. Wrapping the view in another container would make this return null, and printing and
  // scripts would report that the window does not exist.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

logging::Level glib_level(GLogLevelFlags flags) {
  // The flags are a bit mask and may hold more than the level, so they are tested bit by bit, most
  // severe first. Critical counts as an error here; what matches none of the tests, debug
  // included, becomes Debug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return logging::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return logging::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logging::Level::Info;
  return logging::Level::Debug;
}

// GTK's, GLib's and WebKit's own records go to the program's log targets.
GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "glib";
  std::string_view message;
  // A structured record is an unordered list of key and value pairs, so the loop goes through them
  // all and picks out the two it needs. A record without a domain goes out under "glib".
  for (gsize i = 0; i < count; ++i) {
    const auto value = static_cast<const char*>(fields[i].value);
    if (!value) continue;
    // GLib gives a negative length for a null-terminated string and a byte count otherwise; in the
    // second case the value may have no terminator, so the count has to bound the view.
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

// One context serves every window, so they share cookies, storage and cache. The folder matters on
// the first call alone; later calls return the context already made, whatever folder they pass. It
// is kept until the process ends.
WebKitWebContext* shared_web_context(const std::filesystem::path& app_dir) {
  static WebKitWebContext* context = nullptr;
  if (!context) {
    const std::string data = (app_dir / "webview").string();
    const std::string cache = (app_dir / "webview" / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager, so the one from its creation is given up
    // here.
    g_object_unref(manager);
  }
  return context;
}

// Ctrl with plus, minus or zero never zooms the page.
gboolean swallow_zoom_keys(GtkWidget*, GdkEventKey* event, gpointer) {
  // FALSE lets the key go on to the page; TRUE ends its handling at the window, before the web
  // view sees it. Without Ctrl these keys are ordinary typing.
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    // Plus and equal often share a key, as do minus and underscore, so both characters of the pair
    // are caught whether Shift is held or not.
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    // The keypad's zero reports Insert while Num Lock is off.
    case GDK_KEY_KP_Insert:
      return TRUE;
    default:
      return FALSE;
  }
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // WebKit may return null for the address, and a std::string cannot be built from null.
  return uri ? uri : "";
}

// A link that targets a new window, or one clicked with Ctrl or Shift, opens in the system's
// handler when it is http, https, mailto or tel.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // The third kind of decision, about a response, carries no navigation action, so it must leave
  // before the cast below.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool modified_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // An ordinary click stays with WebKit and navigates inside the window. For example, a plain
  // click on an https link returns here, while the same click with Ctrl goes on to the check of
  // the address.
  if (!new_window && !modified_click) return FALSE;
  const std::string uri = request_uri(action);
  // An address that is no system link goes back to WebKit's default. For a new window that leads
  // on to create_web_view, which opens nothing.
  if (!host->is_system_link(uri)) return FALSE;
  host->open_with_system_handler(uri);
  // Ignoring the decision and returning TRUE belong together: the first stops the navigation, the
  // second tells WebKit that the decision was made here. Otherwise the link would open in the
  // program as well as outside it.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and target links that reach this far: the system links go out, nothing opens
// inside the program (the print window is opened by label, not by the page).
GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const std::string uri = request_uri(action);
  if (host->is_system_link(uri)) host->open_with_system_handler(uri);
  // A null answer to the "create" signal tells WebKit that no new view will be shown.
  return nullptr;
}

// One handler for all windows; on_window_closed replaces it. It stays empty until then, which is
// why forget_window tests it before the call.
std::function<void(const std::string&)>& window_closed_handler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

// Runs on the window's "destroy" signal, so it covers both a close by the user and destroy_window.
// The search goes by pointer because the signal carries the widget and not its label.
void forget_window(GtkWidget* window, gpointer) {
  auto& windows = open_windows();
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->second == window) {
      // Copied before the erase, since the key is freed with its entry. The handler is called
      // after the erase, so window_open already answers false for this label while it runs.
      const std::string label = it->first;
      windows.erase(it);
      if (window_closed_handler()) window_closed_handler()(label);
      break;
    }
  }
  // Checked after the handler, so a handler that opens another window keeps the main loop going.
  if (windows.empty()) gtk_main_quit();
}

// Closing a window first asks its page to send what was typed and not yet stored (the page's
// own unload handlers cannot be relied on once the window is gone, and the program may end with
// it); the window goes when the page has answered, or after this long at the latest.
constexpr guint kFinishSavesMs = 3000;
// Name of the mark that ask_page_before_closing puts on a window to recognise a second close
// request.
constexpr char kClosingKey[] = "quillon-closing";
// WebKit runs the text as the body of an async function, which is what allows await and return
// here. A page that does not define the function answers at once.
constexpr std::string_view kFinishSavesScript =
    "if (typeof window.__quillonFinishSaves === 'function') await window.__quillonFinishSaves(); return true;";

// One close in progress: whichever of the page's answer and the time limit comes first closes.
struct Closing {
  // The reference keeps the widget's memory valid until both holders of this object are done, even
  // though the first of them has destroyed the window by then.
  explicit Closing(GtkWidget* window) : window(GTK_WIDGET(g_object_ref(window))) {}
  ~Closing() { g_object_unref(window); }
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;

  void close() {
    // The flag is set before anything else, so the later of the two callers, or a call made while
    // the window is being destroyed, returns here.
    if (std::exchange(closed, true)) return;
    // Removing the source also deletes the timer's share of this object; the caller's own share
    // keeps it alive through the rest of the method. The timer callback clears the id beforehand,
    // so that it does not remove the source it is running in.
    if (timer) g_source_remove(std::exchange(timer, 0));
    gtk_widget_destroy(window);
  }

  GtkWidget* window;
  guint timer = 0;
  bool closed = false;
};

void saves_finished(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes over the shared pointer allocated for this call, so the share is released on the way out
  // of the function.
  std::unique_ptr<std::shared_ptr<Closing>> closing(static_cast<std::shared_ptr<Closing>*>(data));
  GError* error = nullptr;
  // The value itself does not matter, just that the page is done. The result still has to be
  // collected, both to release it and to learn of an error.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  // An error, for instance an exception from the page's function, is logged and the window closes
  // all the same; a broken page must not make its window impossible to close.
  if (error) {
    logging::warn(kLogTarget, "the page could not finish its pending saves before closing: {}", error->message);
    g_error_free(error);
  }
  (*closing)->close();
}

// Handles "delete-event", which a request to close raises. TRUE keeps GTK from destroying the
// window, FALSE lets it. destroy_window does not raise this event and so does not wait for the
// page.
gboolean ask_page_before_closing(GtkWidget* window, GdkEvent*, gpointer) {
  // Asked already: the close is under way.
  if (g_object_get_data(G_OBJECT(window), kClosingKey)) return TRUE;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  // With no page to ask, GTK's default closes the window straight away.
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return FALSE;
  // Marked before the question goes out, so that impatient further clicks on the close button
  // start neither a second timer nor a second script.
  g_object_set_data(G_OBJECT(window), kClosingKey, GINT_TO_POINTER(1));
  auto closing = std::make_shared<Closing>(window);
  // The timer and the script each get a heap copy of the shared pointer. The timer's copy is
  // deleted by the destroy function given last, which GLib calls both when the timer has fired and
  // when it is removed early.
  closing->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFinishSavesMs,
      [](gpointer data) -> gboolean {
        auto& closing = *static_cast<std::shared_ptr<Closing>*>(data);
        // Cleared first so that close() leaves this source alone: returning G_SOURCE_REMOVE
        // already ends it.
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
  // The window stays open for now; Closing destroys it later.
  return TRUE;
}

// Runs from the idle queue, after the request was made, so the window is looked up afresh and may
// be gone. It owns the label that request_focus allocated.
gboolean focus_now(gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GtkWindow* window = find_window(*label);
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return G_SOURCE_REMOVE;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // Presenting a minimized window would bring it back up, so a window in that state, or one that
  // is withdrawn, is left as it is.
  if (native && (gdk_window_get_state(native) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN))) {
    return G_SOURCE_REMOVE;
  }
  gtk_window_present(window);
  return G_SOURCE_REMOVE;
}

// ---- the open dialog

struct PendingChoice {
  // Called once, from answer_choice, which then deletes this object.
  Responder respond;
  bool multiple = false;
};

void answer_choice(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  // JSON null is the reply when the dialog is cancelled, and that counts as a success. Otherwise
  // the shape follows the request: with multiple set, one chosen file gives ["/a/b.pdf"]; without
  // it, "/a/b.pdf".
  nlohmann::json reply = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
      // The list and its strings belong to the caller: the strings are freed one by one after
      // copying, the list cells after the loop.
      g_free(item->data);
    }
    g_slist_free(files);
    if (pending->multiple) {
      reply = paths;
    } else if (!paths.empty()) {
      reply = paths.front();
    }
  }
  // Gives up the reference from show_open_dialog. Nobody else owns a native chooser, so it is kept
  // until this point and must not be used after it.
  g_object_unref(dialog);
  // File names on Linux are bytes and need not be valid UTF-8. By default dump would throw on such
  // a name; with replace the bad bytes become replacement characters.
  pending->respond({true, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

// ---- printing

// Answers once, whichever of the print operation's signals comes first.
struct PrintJob {
  Responder respond;
  std::atomic<bool> answered{false};

  void answer(CommandAnswer given) {
    // exchange returns the old value, so the first answer passes and later ones are dropped. After
    // a failure this discards the success that print_finished reports.
    if (!answered.exchange(true)) respond(std::move(given));
  }
};

// Always the last signal of an operation that printed ("failed" comes before it).
void print_finished(WebKitPrintOperation* operation, gpointer data) {
  // The answer must come before the unref: dropping the last reference to the operation deletes
  // the job too.
  static_cast<PrintJob*>(data)->answer({true, "null"});
  g_object_unref(operation);
}

// Answers with the reason as a JSON string and releases nothing, because "finished" still follows
// and needs both the operation and the job.
void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  const std::string reason = error && error->message ? error->message : "unknown failure";
  logging::error(kWebviewTarget, "printing failed: {}", reason);
  static_cast<PrintJob*>(data)->answer({false, nlohmann::json("Printing failed: " + reason).dump()});
}

// Test hooks only (QUILLON_TEST_HOOKS=1): a folder that printing writes PDF files to, one a print,
// without the print dialog, so that a test reads what the window printed.
const char* test_print_folder() {
  const char* hooks = std::getenv("QUILLON_TEST_HOOKS");
  const char* folder = std::getenv("QUILLON_TEST_PRINT_DIR");
  // The folder must be an absolute path, since it is pasted into a file address. Both variables
  // are needed; with either one missing or different, printing shows its dialog.
  const bool on = hooks && std::string_view(hooks) == "1" && folder && *folder == '/';
  return on ? folder : nullptr;
}

// The next PDF file of the test print folder.
std::string next_test_print_uri(const char* folder) {
  static int printed = 0;
  return fmt::format("file://{}/print-{}.pdf", folder, ++printed);
}

void answer_test_script(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // No value means that the script threw or could not run. The reply is then a failure with the
  // message as a JSON string.
  if (!value) {
    const std::string reason = error && error->message ? error->message : "the script failed";
    if (error) g_error_free(error);
    (*respond)({false, nlohmann::json(reason).dump()});
    return;
  }
  // undefined has no JSON form, so a script that returns nothing answers null, as does a value
  // that cannot be converted. g_free accepts the null pointer of these cases.
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  const std::string reply = text ? text : "null";
  g_free(text);
  g_object_unref(value);
  (*respond)({true, reply});
}

class GtkWindowLayer final : public WindowLayer {
 public:
  bool start() override {
    // Installed before GTK starts, so that messages from its initialisation are caught as well.
    // GLib takes a writer function once per process, so start must not be called twice.
    g_log_set_writer_func(write_glib_record, nullptr, nullptr);
    // The window class matches the desktop entry and the icon its installed name.
    g_set_prgname("tellaro-quillon");
    // The checking variant returns false when no display can be opened, where gtk_init would end
    // the program.
    const bool started = gtk_init_check(nullptr, nullptr);
    if (started) gtk_window_set_default_icon_name("tellaro-quillon");
    return started;
  }

  // The order counts: the settings, the script and the signal handlers are in place and the window
  // is in the map before the page starts to load, so the first navigation already meets them.
  void open_window(const WindowOptions& options, const std::filesystem::path& app_dir) override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_widget_set_name(window, options.label.c_str());
    if (options.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (options.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The label goes through the JSON encoder to become a quoted and escaped JavaScript literal.
    // The script runs at document start, so the page's own code can already read the object, and
    // in the top frame alone, so embedded frames do not get it.
    const std::string flag = "window.__QUILLON_DESKTOP__ = Object.freeze({ label: " +
                             nlohmann::json(options.label).dump() + " });";
    WebKitUserScript* script = webkit_user_script_new(flag.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The context and the content manager can be given at construction only, hence g_object_new
    // with properties.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                       shared_web_context(app_dir), "user-content-manager", content,
                                                       nullptr));
    g_object_unref(content);
    // Composited layers cost the web process ~85 MB at a maximized window (their tiles, kept for a
    // software GL where there is no GPU); forms, lists and the help's one video paint without them.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(create_web_view), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(swallow_zoom_keys), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(ask_page_before_closing), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(forget_window), nullptr);
    // The container takes over the view's floating reference, so the view is destroyed with the
    // window and needs no release elsewhere.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    open_windows()[options.label] = window;
    webkit_web_view_load_uri(view, options.url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    logging::debug(kLogTarget, "window {} opened: {}", options.label, options.title);
  }

  void on_window_closed(std::function<void(const std::string& label)> handler) override {
    window_closed_handler() = std::move(handler);
  }

  bool window_open(const std::string& label) override { return find_window(label) != nullptr; }

  void present_window(const std::string& label) override {
    if (GtkWindow* window = find_window(label)) gtk_window_present(window);
  }

  void destroy_window(const std::string& label) override {
    if (GtkWindow* window = find_window(label)) gtk_widget_destroy(GTK_WIDGET(window));
  }

  // The job is moved to the heap and runs at a later turn of the main loop, even if the caller is
  // on the main thread already. The callback owns it and frees it after the one run.
  void run_on_main_thread(std::function<void()> job) override {
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
          (*job)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)));
  }

  // Queued rather than done at once; focus_now receives the new string and deletes it.
  void request_focus(const std::string& label) override { g_idle_add(focus_now, new std::string(label)); }

  void run_main_loop() override {
    // The flag is not reset, so once a stop has been asked for, later calls return at once too.
    if (!quit_requested_) gtk_main();
  }

  // Goes through the idle queue, so the flag and the GTK calls stay on the main thread whoever
  // asks. The raw pointer is fine to queue because the layer is a static object.
  void quit_main_loop() override {
    g_idle_add(
        [](gpointer layer) -> gboolean {
          static_cast<GtkWindowLayer*>(layer)->quit_requested_ = true;
          // Calling gtk_main_quit with no main loop running is an error. A dialog's own loop does
          // not count towards this level, so in that case just the flag is set and run_main_loop
          // acts on it.
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void show_warning_dialog(std::string_view text) override {
    // The text is passed as an argument of "%s", so a percent sign in it is shown and not read as
    // a format. Without a main window the parent is null and the dialog stands alone.
    GtkWidget* dialog = gtk_message_dialog_new(find_window("main"), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    // Blocks in a loop of its own until the user answers; queued jobs keep running meanwhile.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  void show_open_dialog(const std::string& label, const OpenDialogOptions& options, Responder respond) override {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), find_window(label), action, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, options.multiple);
    // Limits the choice to local files, as answer_choice reads file names and not addresses.
    gtk_file_chooser_set_local_only(files, TRUE);
    if (options.default_path) gtk_file_chooser_set_current_folder(files, options.default_path->c_str());
    for (const DialogFilter& wanted : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, wanted.name.c_str());
      for (const std::string& extension : wanted.extensions) {
        gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Ownership passes to the "response" handler, which deletes it. The multiple flag is copied
    // because the options may be gone when the user answers, long after this method has returned.
    auto* pending = new PendingChoice{std::move(respond), options.multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(answer_choice), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void print_window(const std::string& label, Responder respond) override {
    WebKitWebView* view = find_web_view(label);
    if (!view) {
      // Answered before the responder is moved into a job; every path of this method leads to one
      // answer.
      respond({false, nlohmann::json(fmt::format("There is no window {}", label)).dump()});
      return;
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a5 = gtk_paper_size_new(GTK_PAPER_NAME_A5);
    gtk_page_setup_set_paper_size(setup, a5);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    // The four setters have the same signature, so one loop clears all the margins. The printed
    // page then covers the whole A5 sheet, apart from what the page itself keeps free.
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin}) {
      set(setup, 0, GTK_UNIT_MM);
    }
    webkit_print_operation_set_page_setup(operation, setup);
    gtk_paper_size_free(a5);
    g_object_unref(setup);

    // Lives as long as the operation: freed with it.
    auto* job = new PrintJob{std::move(respond)};
    g_object_set_data_full(G_OBJECT(operation), "quillon-print-job", job,
                           [](gpointer data) { delete static_cast<PrintJob*>(data); });
    g_signal_connect(operation, "finished", G_CALLBACK(print_finished), job);
    g_signal_connect(operation, "failed", G_CALLBACK(print_failed), job);
    // Prints without a dialog, so there is no cancel to handle: the signals connected above answer
    // and release the operation.
    if (const char* folder = test_print_folder()) {
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, next_test_print_uri(folder).c_str());
      webkit_print_operation_set_print_settings(operation, settings);
      g_object_unref(settings);
      webkit_print_operation_print(operation);
      return;
    }
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, find_window(label));
    // A cancelled dialog starts no print and so raises no signal, which leaves the answer and the
    // release to this branch. It counts as a success with null. The answer goes first because the
    // unref deletes the job.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      job->answer({true, "null"});
      g_object_unref(operation);
    }
  }

  void run_test_script(const std::string& label, const std::string& script, Responder respond) override {
    WebKitWebView* view = find_web_view(label);
    if (!view) {
      respond({false, nlohmann::json(fmt::format("There is no window {}", label)).dump()});
      return;
    }
    // The script is run as a function body, so it needs a return statement to deliver a value. The
    // responder moves to the heap, where answer_test_script picks it up and frees it.
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, answer_test_script,
                                                   new Responder(std::move(respond)));
  }

 private:
  // A stop asked for while no main loop runs (during init, or inside a dialog's own loop) must
  // still end the next one. Main thread only.
  bool quit_requested_ = false;
};

}  // namespace
}  // namespace platform
}  // namespace quillon

// The single entry point, with C linkage so that its name can be looked up after the object is
// loaded.
extern "C" __attribute__((visibility("default"))) quillon::platform::WindowLayer* quillon_window_layer(
    int version, const quillon::platform::WindowHost* host) {
  // A version mismatch means that the two sides may disagree on the layout of the shared types, so
  // the layer is refused before anything in the host is touched.
  if (version != quillon::platform::kWindowLayerVersion || !host) return nullptr;
  // The qualified name is needed because the parameter hides the module's variable.
  quillon::platform::host = host;
  // Built on the first successful call and shared by later ones. The caller gets a borrowed
  // pointer and must not delete it.
  static quillon::platform::GtkWindowLayer layer;
  return &layer;
}
