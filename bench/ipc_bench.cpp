/*
 * Times single commands by two routes, straight through the dispatcher and as HTTP posts to an
 * interface server in the same process, and prints both side by side. print_case_timings gives
 * both routes the same number of calls. Each timer collects milliseconds per call, leaves out the
 * first kWarmUp calls and hands the rest to figures_of.
 */
#include "ipc_bench.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quillon::bench {
namespace {

constexpr int kWarmUp = 3;

// Starts the server inside the constructor's initializer list, since token_ and client_ are built
// there from the running server.
platform::InterfaceServer& started(platform::InterfaceServer& server) {
  server.start();
  return server;
}

}  // namespace

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Covers all threads of the process, so the difference of two readings includes work done on other
// threads while the caller waits, and can exceed the elapsed time.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Members are initialized in the order the class declares them, so server_ must stay ahead of
// token_ and client_. Port 0 asks for any free port, so client_ reads the number from
// server_.port() after the start.
LoopbackIpc::LoopbackIpc(AppHandle& app, const std::filesystem::path& app_dir)
    : server_(app, app_dir, {.online_services_host = "online.example.test", .port = 0}),
      token_(started(server_).open_window("main")),
      client_(std::string("127.0.0.1"), server_.port()) {
  client_.set_tcp_nodelay(true);
  client_.set_keep_alive(true);
  client_.set_read_timeout(60, 0);
}

LoopbackIpc::~LoopbackIpc() { server_.stop(); }

httplib::Result LoopbackIpc::post(const std::string& command, const std::string& body,
                                  const httplib::Headers& extra) {
  httplib::Headers headers{{"Authorization", "Bearer " + token_}};
  // Headers is a multimap: an Authorization in `extra` is added beside the token, not in place of
  // it.
  headers.insert(extra.begin(), extra.end());
  return client_.Post("/ipc/" + command, headers, body, "application/json");
}

Timing LoopbackIpc::time(const std::string& command, const std::string& body, int n) {
  std::vector<double> millis;
  Timing timing;
  for (int i = 0; i < n + kWarmUp; ++i) {
    const auto start = Clock::now();
    const auto response = post(command, body);
    if (i >= kWarmUp) millis.push_back(millis_since(start));
    // Warm-up answers are checked too, after the clock is read, so the check adds nothing to the
    // sample.
    if (!response || response->status != 200) {
      std::fprintf(stderr, "%s: unexpected answer over /ipc: %s\n", command.c_str(),
                   response ? response->body.c_str() : "none");
      std::exit(1);
    }
    timing.bytes = response->body.size();
  }
  timing.figures = figures_of(std::move(millis));
  return timing;
}

Timing time_dispatch(AppHandle& app, const std::string& command, const std::string& body, int n) {
  std::vector<double> millis;
  std::vector<double> cpu;
  Timing timing;
  for (int i = 0; i < kWarmUp; ++i) dispatch(app, command, body);
  for (int i = 0; i < n; ++i) {
    // The CPU readings enclose the clock readings, which keeps their own cost out of the elapsed
    // time.
    const double cpu_start = process_cpu_ms();
    const auto start = Clock::now();
    timing.bytes = dispatch(app, command, body).size();
    millis.push_back(millis_since(start));
    cpu.push_back(process_cpu_ms() - cpu_start);
  }
  timing.figures = figures_of(std::move(millis));
  timing.cpu = figures_of(std::move(cpu));
  return timing;
}

Figures time_runs(const std::function<void()>& run, int n) {
  std::vector<double> millis;
  for (int i = 0; i < n + kWarmUp; ++i) {
    const auto start = Clock::now();
    run();
    if (i >= kWarmUp) millis.push_back(millis_since(start));
  }
  return figures_of(std::move(millis));
}

void print_case_timings(AppHandle& app, LoopbackIpc& ipc, std::span<const Case> cases, int calls, bool with_cpu) {
  std::printf("%-32s %10s %10s %10s %10s", "call", "disp p50", "disp p99", "ipc p50", "ipc p99");
  if (with_cpu) std::printf(" %10s", "cpu p50");
  std::printf(" %10s\n", "bytes");
  for (const Case& c : cases) {
    // 200 calls with a divisor of 10 give 20; 30 calls would give 3, raised to 5.
    const int n = std::max(5, calls / c.calls_divisor);
    const Timing d = time_dispatch(app, c.command, c.body, n);
    const Figures h = ipc.time(c.command, c.body, n).figures;
    std::printf("%-32s %10.2f %10.2f %10.2f %10.2f", c.label, d.figures.p50, d.figures.p99, h.p50, h.p99);
    if (with_cpu) std::printf(" %10.2f", d.cpu.p50);
    std::printf(" %10zu\n", d.bytes);
  }
}

}  // namespace quillon::bench
