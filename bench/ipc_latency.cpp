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
//
//   unshare --net sh -c 'ip link set lo up; build/bench/bench/ipc_latency [calls] --program A --program B ...'
//
// With --program, each given build of the program is started headless with folders of its own,
// and get_settings is timed through each one's /ipc in alternating rounds: as a window that sends
// its next command as soon as the answer is in, and after pauses of 1 ms and 20 ms (the pool's
// workers then sleep). While one program is timed the others are frozen, so that one that spins
// at rest weighs on no other's figures. Then the CPU time each program uses over a quiet 10 s,
// all of them resting at once.
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <functional>
#include <memory>
#include <thread>

#include <httplib.h>

#include "atoms/settings/services.hpp"
#include "echo_server.hpp"

#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "program_run.hpp"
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

// One built program under test: its run and the window's kept-alive connection to it.
struct Side {
  std::string path;
  std::unique_ptr<quillon::bench::ProgramRun> run;
  std::unique_ptr<httplib::Client> client;
  std::vector<double> micros;
};

void call_settings(Side& side) {
  const httplib::Headers headers{{"Authorization", "Bearer " + side.run->token()}};
  const auto response = side.client->Post("/ipc/get_settings", headers, "{}", "application/json");
  if (!response || response->status != 200) {
    std::fprintf(stderr, "%s: unexpected answer\n", side.path.c_str());
    std::exit(1);
  }
}

int compare_programs(const std::vector<std::string>& programs, int calls) {
  char pattern[] = "/tmp/quillon-ipc-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path base = pattern;
  std::vector<Side> sides;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto root = base / std::to_string(i);
    for (const char* folder : {"home", "data", "run", "config", "cache"}) std::filesystem::create_directories(root / folder);
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    Side side{programs[i], nullptr, nullptr, {}};
    side.run = std::make_unique<quillon::bench::ProgramRun>(
        std::vector<std::string>{programs[i]},
        std::vector<std::pair<std::string, std::string>>{{"HOME", root / "home"},
                                                         {"XDG_DATA_HOME", root / "data"},
                                                         {"XDG_RUNTIME_DIR", root / "run"},
                                                         {"XDG_CONFIG_HOME", root / "config"},
                                                         {"XDG_CACHE_HOME", root / "cache"},
                                                         {"QUILLON_HEADLESS", "1"},
                                                         {"QUILLON_INTERFACE_PORT", "0"},
                                                         {"QUILLON_LAN_PORT", "0"},
                                                         {"QUILLON_LOCAL_IP", "127.0.0.1"}});
    side.client = std::make_unique<httplib::Client>(std::string("127.0.0.1"), side.run->port());
    side.client->set_tcp_nodelay(true);
    side.client->set_keep_alive(true);
    side.client->set_read_timeout(60, 0);
    for (int warm = 0; warm < 200; ++warm) call_settings(side);
    sides.push_back(std::move(side));
  }

  struct Pace {
    const char* label;
    std::chrono::microseconds gap;  // from an answer to the next command
    int calls;
  };
  constexpr int kRounds = 10;
  std::printf("get_settings through /ipc, microseconds; %d rounds alternating the programs\n", kRounds);
  std::printf("%-28s %-52s %8s %8s %8s\n", "next command", "program", "p50", "p99", "mean");
  for (const Pace& pace : {Pace{"at once", std::chrono::microseconds(0), calls},
                           Pace{"1 ms after the answer", std::chrono::microseconds(1000), calls / 4},
                           Pace{"20 ms after the answer", std::chrono::microseconds(20000), calls / 40}}) {
    const int per_round = std::max(1, pace.calls / kRounds);
    for (auto& side : sides) side.micros.clear();
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t turn = 0; turn < sides.size(); ++turn) {
        // Each round starts with another program, so that none always follows the same one.
        Side& side = sides[(turn + static_cast<std::size_t>(round)) % sides.size()];
        for (const auto& other : sides) other.run->freeze(&other != &side);
        call_settings(side);
        for (int i = 0; i < per_round; ++i) {
          if (pace.gap.count() > 0) std::this_thread::sleep_for(pace.gap);
          const auto start = Clock::now();
          call_settings(side);
          side.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      }
    }
    for (auto& side : sides) {
      const Figures figures = figures_of(side.micros);
      std::printf("%-28s %-52s %8.1f %8.1f %8.1f\n", pace.label, side.path.c_str(), figures.p50, figures.p99,
                  figures.mean);
    }
  }

  for (const auto& side : sides) side.run->freeze(false);
  constexpr auto kQuiet = std::chrono::seconds(10);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> used;
  for (const auto& side : sides) used.push_back(side.run->cpu_ms());
  const auto quiet_from = Clock::now();
  std::this_thread::sleep_for(kQuiet);
  const double quiet_ms = std::chrono::duration<double, std::milli>(Clock::now() - quiet_from).count();
  std::printf("\nat rest, all at once over %.1f s\n%-52s %10s %12s\n", quiet_ms / 1000, "program", "CPU ms",
              "of a core");
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const double cpu = sides[i].run->cpu_ms() - used[i];
    std::printf("%-52s %10.0f %11.1f%%\n", sides[i].path.c_str(), cpu, 100 * cpu / quiet_ms);
  }
  sides.clear();
  std::filesystem::remove_all(base);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--program" && i + 1 < argc) {
      programs.emplace_back(argv[++i]);
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  const int calls = !positional.empty() ? std::atoi(positional[0].c_str()) : 10000;
  if (!programs.empty()) return compare_programs(programs, calls);
  const std::string only = positional.size() > 1 ? positional[1] : "";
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
