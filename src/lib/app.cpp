#include "lib/app.hpp"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/events/events.hpp"
#include "core/init/init.hpp"
#include "core/state/app_state.hpp"
#include "platform/http/server.hpp"
#include "platform/identity.hpp"
#include "platform/interface_server.hpp"
#include "platform/test_hooks.hpp"
#include "platform/paths.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/register.hpp"
#include "platform/plugins/webview.hpp"
#include "platform/single_instance.hpp"
#include "platform/station_settings.hpp"
#include "platform/stop_signals.hpp"
#include "platform/system_open.hpp"
#include "platform/window.hpp"
#include "utils/exit_guard.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"
#include "utils/tasks.hpp"

namespace quillon {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::lib";
constexpr std::string_view kDeepLinkScheme = "tellaro-quillon:";
// How long the end of the process waits for replies to requests whose work has ended.
constexpr std::chrono::milliseconds kAnswerGrace{500};

// The interface reads no deep link; a link handed over by a second launch is only noted.
void handle_deep_link(const std::string& url) { logging::debug(kLogTarget, "deep link received: {}", url); }

// The running program's side of a second launch: its deep links, then the focus of "main".
void on_second_instance(const platform::SecondLaunch& launch) {
  for (std::size_t i = 1; i < launch.arguments.size(); ++i) {
    if (launch.arguments[i].rfind(kDeepLinkScheme, 0) == 0) handle_deep_link(launch.arguments[i]);
  }
  platform::request_focus("main");
}

// What happens before the log targets exist goes to standard error.
int fail_before_logging(std::string_view what, const std::exception& failure) {
  std::fprintf(stderr, "%.*s: %s\n", int(what.size()), what.data(), failure.what());
  return 1;
}

// The file dialog, the print window and its printing: what the interface asks of the windows.
void register_window_plugins(platform::InterfaceServer& server, const std::filesystem::path& app_dir) {
  platform::register_dialog_plugin(server.plugins());
  platform::register_webview_plugins(
      server.plugins(),
      {.page_url = [&server](const std::string& label, std::string_view route) { return server.page_url(label, route); },
       .app_dir = app_dir});
}

// What the interface asked the program to do when it stops: end with a status, or start again.
struct StopRequest {
  std::atomic<bool> restart = false;
  std::atomic<int> exit_code = 0;
};

platform::ProcessHooks process_hooks(StopRequest& stop) {
  // Called on a server thread after the call has been answered: only wake the main thread.
  return platform::ProcessHooks{
      .request_restart = [&stop] {
        stop.restart = true;
        platform::request_stop();
      },
      .request_exit = [&stop](int code) {
        stop.exit_code = code;
        platform::request_stop();
      },
  };
}

// The end of a stop: the exit status, or for a restart the program executed again in place.
int finish_stop(const StopRequest& stop, std::unique_ptr<platform::SingleInstance>& instance, char** argv) {
  if (!stop.restart) return stop.exit_code;
  logging::info(kLogTarget, "restarting");
  logging::close_targets();
  // The lock goes first, so that the new process is the single instance.
  instance.reset();
  const auto program = platform::program_path();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "restarting failed: %s\n", std::strerror(errno));
  return 1;
}

int fail_start_up(std::source_location where = std::source_location::current()) {
  log_panic(panic_description(std::current_exception(), where));
  return 1;
}

}  // namespace

int app_run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // Everything the program creates (the application folder, the database and its journals,
  // logs, uploads, staged restores, backups) is its user's alone.
  platform::make_created_files_private();

  std::filesystem::path app_dir;
  platform::RuntimeDirChoice runtime;
  std::unique_ptr<platform::SingleInstance> instance;
  try {
    app_dir = platform::app_dir();
    runtime = platform::choose_runtime_dir();
    instance = platform::SingleInstance::acquire(runtime.required(), app_dir, arguments);
  } catch (const std::exception& failure) {
    return fail_before_logging("Tellaro Quillon cannot start", failure);
  }
  // Another instance runs and has the arguments now; this one leaves before opening the logs.
  if (!instance) return 0;

  try {
    logging::open_targets(platform::log_dir().string(), platform::kProductName);
  } catch (const std::exception& failure) {
    return fail_before_logging("running the application failed", failure);
  }
  install_panic_hook();
  try {
    platform::catch_stop_signals();
  } catch (...) {
    return fail_start_up();
  }
  logging::info(kLogTarget, "{} {} starting", platform::kProductName, platform::kProductVersion);
  // Another local user may have made these first.
  for (const auto& refused : runtime.refused) {
    logging::warn(kLogTarget, "runtime folder passed over, not private to this user: {}", refused);
  }

  // The nine events, before anything can emit; two with one name stop the start here.
  try {
    events::register_events();
  } catch (...) {
    return fail_start_up();
  }

  const bool windows = platform::start_windowing();
  AppHandle app;
  instance->listen(on_second_instance);

  const auto init_started = std::chrono::steady_clock::now();
  std::unique_ptr<platform::InterfaceServer> server;
  std::string url;
  StopRequest stop;
  try {
    // Read once, so that each of its warnings is logged once.
    auto station = platform::load_station_settings(app_dir);
    // Nothing is served before init has finished: the server starts after it.
    init_app(app, station.clinic_account_id);
    platform::InterfaceServerOptions options;
    options.online_services_host = platform::url_host(station.online_services_url);
    options.content_security_policy = platform::content_security_policy(station.relay_url, station.demo_video_url);
    options.test_hooks = platform::test_hooks_from_environment();
    server = std::make_unique<platform::InterfaceServer>(app, app_dir, std::move(options));
    platform::register_platform_plugins(
        server->plugins(), platform::platform_plugins_options(std::move(station), process_hooks(stop)));
    register_window_plugins(*server, app_dir);
    server->start();
    url = server->page_url("main");
  } catch (...) {
    return fail_start_up();
  }
  logging::debug(kLogTarget, "init finished in {:.1f} ms, interface on 127.0.0.1:{}",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - init_started).count(),
                 server->port());

  if (windows) {
    // A closed window's token stops working (those still open once the server has gone at the
    // stop close with the process).
    platform::on_window_closed([&server](const std::string& label) {
      if (server) server->close_window(label);
    });
    // Tests drive the window's own token (closing it among other things).
    if (platform::test_hooks_from_environment()) logging::print_line("Interface: " + url);
    platform::open_window(platform::main_window_options(url), app_dir);
    finish_start_in_background(app_dir);
    std::thread([] {
      platform::wait_for_stop_signal();
      exit_guard().stop_waiting();
      platform::quit_main_loop();
    }).detach();
    platform::run_main_loop();
    // The doctor closed the window: a backup, a restore or a paper form still running finishes
    // first (a stop signal meanwhile ends the wait, and the grace below applies). Nothing new
    // starts meanwhile, and a second launch waits for this process to end, then starts.
    exit_guard().refuse_new_work();
    instance->refuse_launches();
    if (exit_guard().has_work_to_wait_for()) {
      logging::info(kLogTarget, "the window is closed; a backup, a restore or a paper form still running finishes first");
      exit_guard().wait_for_work();
    }
  } else {
    logging::print_line("Interface: " + url);
    finish_start_in_background(app_dir);
    platform::wait_for_stop_signal();
  }

  logging::info(kLogTarget, "stopping");
  {
    // A stop never waits long on a slow request or command: SQLite's transactions leave the
    // database whole whatever is cut short.
    platform::StopDeadline deadline(platform::kStopGrace, [&stop, &instance, argv] {
      logging::warn(kLogTarget, "work still running {} s after the stop began is not waited for",
                    platform::kStopGrace.count());
      // What the work cut short had written goes with it; a step that moves files in with their
      // records is let finish first.
      if (!exit_guard().seal(platform::kStopGrace / 2)) {
        logging::warn(kLogTarget, "a step that stores files with their records was still under way");
      }
      // A request whose work ended (finished, or refused by the seal) is answered before the end.
      platform::http::wait_for_answers(kAnswerGrace);
      std::_Exit(finish_stop(stop, instance, argv));
    });
    server->stop();
    // A page open in a browser carries on with the restarted program: same address, same token.
    if (stop.restart) server->hand_over_to_restart();
    app.stop_services();
    // Commands still running finish before the pool closes.
    join_tasks();
    // Its own threads (plugin calls that wait on the network) are waited for here, under the grace.
    server.reset();
    platform::http::wait_for_answers(kAnswerGrace);
  }
  return finish_stop(stop, instance, argv);
}

}  // namespace quillon
