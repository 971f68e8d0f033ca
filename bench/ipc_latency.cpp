// Times command calls through the interface server over loopback, as a window makes them: one
// kept-alive connection, TCP_NODELAY on both ends, the window token, a migrated database in a
// temporary application folder. Prints p50 and p99 per command, beside the floors measured in the
// same process and run: a bare Beast echo over the same kind of connection (what HTTP itself
// costs), get_settings through the dispatcher without HTTP (the task hand-off and the command),
// and its query alone (the database's share).
//
//   unshare --net sh -c 'ip link set lo up; build/bench/bench/ipc_latency [calls] [command]'
//
// With a command, only the echo floor and that command over /ipc run (for strace and perf).
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <functional>
#include <thread>

#include <httplib.h>

#include "atoms/settings/services.hpp"
#include "echo_server.hpp"

#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double p50 = 0;
  double p99 = 0;
  double mean = 0;
};

Figures figures_of(std::vector<double> micros);

Figures measure(quillon::bench::LoopbackIpc& ipc, const std::string& command, const std::string& body, int calls,
                int expected_status, const char* accept_encoding = nullptr) {
  httplib::Headers headers;
  if (accept_encoding) headers.emplace("Accept-Encoding", accept_encoding);
  for (int i = 0; i < 200; ++i) ipc.post(command, body, headers);
  std::vector<double> micros;
  micros.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    const auto response = ipc.post(command, body, headers);
    const auto elapsed = Clock::now() - start;
    if (!response || response->status != expected_status) {
      std::fprintf(stderr, "%s: unexpected answer\n", command.c_str());
      std::exit(1);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  return figures_of(std::move(micros));
}

Figures figures_of(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  Figures figures;
  figures.p50 = micros[micros.size() / 2];
  figures.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  for (const double m : micros) figures.mean += m;
  figures.mean /= static_cast<double>(micros.size());
  return figures;
}

// `calls` runs of `run` after 200 untimed ones, in microseconds.
Figures time_micros(const std::function<void()>& run, int calls) {
  for (int i = 0; i < 200; ++i) run();
  std::vector<double> micros;
  micros.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    run();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return figures_of(std::move(micros));
}

// The bare Beast echo, in this process, with the client of the /ipc calls.
Figures echo_floor(int calls) {
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::acceptor acceptor(io, net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  std::thread server([&] { quillon::bench::serve_echo(acceptor); });
  Figures figures;
  {
    httplib::Client client(std::string("127.0.0.1"), acceptor.local_endpoint().port());
    client.set_tcp_nodelay(true);
    client.set_keep_alive(true);
    figures = time_micros(
        [&] {
          const auto response = client.Post("/echo", "{}", "application/json");
          if (!response || response->status != 200) std::exit(1);
        },
        calls);
  }
  // Wakes the accept the server thread is blocked in (closing the socket alone would not).
  ::shutdown(acceptor.native_handle(), SHUT_RDWR);
  server.join();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::filesystem::path folder = quillon::bench::data_folder();
  if (folder.empty()) return 1;

  int status = 0;
  {
    const quillon::AppPaths paths = quillon::ensure_app_folders();
    auto pool = quillon::init_database(paths.database_file_path, [] {});
    quillon::AppHandle app;
    app.manage(quillon::AppState{pool});
    quillon::bench::LoopbackIpc ipc(app, paths.app_dir);

    struct Case {
      const char* command;
      const char* body;
      int status;
    };
    const Figures echo = echo_floor(calls);
    const auto row = [&](const char* label, const Figures& figures) {
      std::printf("%-28s %8.1f %8.1f %8.1f %8.2f %8.2f\n", label, figures.p50, figures.p99, figures.mean,
                  figures.p50 / echo.p50, figures.p99 / echo.p99);
    };
    std::printf("%d calls each, microseconds\n%-28s %8s %8s %8s %8s %8s\n", calls, "call", "p50", "p99", "mean",
                "p50/echo", "p99/echo");
    row("echo floor (same process)", echo);
    if (!only.empty()) {
      row(only.c_str(), measure(ipc, only, "{}", calls, 200));
    } else {
      for (const Case& c : {Case{"get_settings", "{}", 200}, Case{"set_locale", R"({"locale":"kr"})", 400},
                            Case{"no_such_command", "{}", 404}}) {
        row(c.command, measure(ipc, c.command, c.body, calls, c.status));
      }
      // What Chromium and WebKit offer: the reply must not be compressed for it.
      row("get_settings (encodings)", measure(ipc, "get_settings", "{}", calls, 200, "gzip, deflate, br, zstd"));
      // The shares inside the program: the dispatcher's task and answer without HTTP, and the query.
      row("get_settings, dispatcher", time_micros([&] { quillon::bench::dispatch(app, "get_settings", "{}"); }, calls));
      row("get_settings, query only", time_micros([&] { quillon::fetch_settings(*pool); }, calls));
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
