#pragma once

// The loopback side of the latency benchmarks: the interface server with a main window and one
// kept-alive client (TCP_NODELAY, the window token), and the timing of one command through the
// dispatcher and through /ipc.
//
//   quillon::bench::LoopbackIpc ipc(app, paths.app_dir);
//   const auto over_ipc = ipc.time("drugs_list", body, 200);
//   const auto direct = quillon::bench::time_dispatch(app, "drugs_list", body, 200);
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <httplib.h>

#include "platform/interface_server.hpp"
#include "seed.hpp"

namespace quillon::bench {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start);

// The CPU time the process has used, user and system, in milliseconds.
double process_cpu_ms();

// One row of a benchmark's table: `calls / calls_divisor` calls (at least 5) of `command`.
struct Case {
  const char* label;
  const char* command;
  const char* body;
  int calls_divisor;
};

// p50 and p99 of `n` timed calls after 3 untimed ones, and the size of the last answer.
struct Timing {
  Figures figures;
  std::size_t bytes = 0;
  // The CPU time of each call (through the dispatcher only).
  Figures cpu;
};

class LoopbackIpc {
 public:
  LoopbackIpc(AppHandle& app, const std::filesystem::path& app_dir);
  ~LoopbackIpc();
  LoopbackIpc(const LoopbackIpc&) = delete;
  LoopbackIpc& operator=(const LoopbackIpc&) = delete;

  // POST /ipc/<command> with the window token and `extra` headers.
  httplib::Result post(const std::string& command, const std::string& body, const httplib::Headers& extra = {});
  // Times `n` calls over /ipc; an answer other than 200 ends the benchmark.
  Timing time(const std::string& command, const std::string& body, int n);

 private:
  platform::InterfaceServer server_;
  std::string token_;
  httplib::Client client_;
};

// Times `n` calls through the dispatcher, each answered once.
Timing time_dispatch(AppHandle& app, const std::string& command, const std::string& body, int n);

// p50 and p99 of `n` runs of `run` after 3 untimed ones.
Figures time_runs(const std::function<void()>& run, int n);

// Times each case through the dispatcher and over /ipc and prints a table of p50 and p99, with the
// CPU p50 of a dispatched call when `with_cpu`, and the size of the answer.
void print_case_timings(AppHandle& app, LoopbackIpc& ipc, std::span<const Case> cases, int calls, bool with_cpu);

}  // namespace quillon::bench
