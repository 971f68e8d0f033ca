// Times command calls through the interface server over loopback, as a window makes them: one
// kept-alive connection, TCP_NODELAY on both ends, the window token, a migrated database in a
// temporary application folder. Prints p50 and p99 per command.
//
//   unshare --net sh -c 'ip link set lo up; build/bench/bench/ipc_latency [calls]'
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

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
  std::sort(micros.begin(), micros.end());
  Figures figures;
  figures.p50 = micros[micros.size() / 2];
  figures.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  for (const double m : micros) figures.mean += m;
  figures.mean /= static_cast<double>(micros.size());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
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
    std::printf("%d calls each, microseconds\n%-22s %8s %8s %8s\n", calls, "command", "p50", "p99", "mean");
    for (const Case& c : {Case{"get_settings", "{}", 200}, Case{"set_locale", R"({"locale":"kr"})", 400},
                          Case{"no_such_command", "{}", 404}}) {
      const Figures figures = measure(ipc, c.command, c.body, calls, c.status);
      std::printf("%-22s %8.1f %8.1f %8.1f\n", c.command, figures.p50, figures.p99, figures.mean);
    }
    // What Chromium and WebKit offer: the reply must not be compressed for it.
    const Figures offered = measure(ipc, "get_settings", "{}", calls, 200, "gzip, deflate, br, zstd");
    std::printf("%-22s %8.1f %8.1f %8.1f\n", "get_settings (encodings)", offered.p50, offered.p99, offered.mean);
  }
  std::filesystem::remove_all(folder);
  return status;
}
