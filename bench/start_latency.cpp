// Times a headless start: from the program's launch to its "Interface:" line, beside the floor
// (bench/start_floor: opens the same database and binds a socket), runs alternating in the same
// run. Each program is started in a fresh process with its folders in a temporary root (or with
// --data, an application folder seeded before, e.g. by visits_latency --keep), is stopped with
// SIGTERM once the line is out, and the shared objects it has mapped at that moment are counted
// from /proc/<pid>/maps. Prints p50 and p99 in milliseconds and the ratios to the floor.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/start_latency [runs] [--data DIR]
//                        [--program PATH]...'
//
// --program measures another build of the program in the same run (default: this build's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Start {
  double millis = 0;
  std::size_t shared_objects = 0;
};

std::size_t mapped_shared_objects(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    if (file.find(".so") != std::string::npos) files.insert(file);
  }
  return files.size();
}

// Starts `argv` and times it to its "Interface:" line, then stops it.
Start time_start(const std::vector<std::string>& argv) {
  const auto started = Clock::now();
  const quillon::bench::ProgramRun program(argv);
  return {std::chrono::duration<double, std::milli>(Clock::now() - started).count(), mapped_shared_objects(program.pid())};
}

struct Series {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> millis;
  std::size_t shared_objects = 0;
};

double percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 40;
  fs::path data;
  std::vector<fs::path> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      programs.emplace_back(argv[++i]);
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  if (programs.empty()) programs.emplace_back(QUILLON_PROGRAM_PATH);

  char pattern[] = "/tmp/quillon-start-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  for (const char* folder : {"home", "data", "run", "config", "cache"}) fs::create_directories(root / folder);
  fs::permissions(root / "run", fs::perms::owner_all);
  set("HOME", root / "home");
  set("XDG_DATA_HOME", data.empty() ? root / "data" : data);
  set("XDG_RUNTIME_DIR", root / "run");
  set("XDG_CONFIG_HOME", root / "config");
  set("XDG_CACHE_HOME", root / "cache");
  ::setenv("QUILLON_HEADLESS", "1", 1);
  ::setenv("QUILLON_INTERFACE_PORT", "0", 1);
  ::setenv("QUILLON_LOCAL_IP", "127.0.0.1", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const fs::path database =
      fs::path(::getenv("XDG_DATA_HOME")) / "com.tellaro.quillon" / "main" / "database" / "database.v2.db";

  std::vector<Series> series;
  for (const auto& program : programs) series.push_back({program.string(), {program.string()}, {}, 0});
  // The first start creates and migrates the database; the floor then opens the same file.
  for (auto& s : series) time_start(s.argv);
  series.insert(series.begin(), Series{"floor (database + socket)", {QUILLON_FLOOR_PATH, database.string()}, {}, 0});
  for (auto& s : series) time_start(s.argv);

  for (int run = 0; run < runs; ++run) {
    for (auto& s : series) {
      const Start start = time_start(s.argv);
      s.millis.push_back(start.millis);
      s.shared_objects = start.shared_objects;
    }
  }
  const double floor_p50 = percentile(series[0].millis, 50);
  const double floor_p99 = percentile(series[0].millis, 99);
  std::printf("%d starts each, milliseconds to the Interface line\n", runs);
  std::printf("%-48s %8s %8s %9s %9s %7s\n", "program", "p50", "p99", "p50/floor", "p99/floor", "mapped");
  for (const auto& s : series) {
    const double p50 = percentile(s.millis, 50);
    const double p99 = percentile(s.millis, 99);
    std::printf("%-48s %8.1f %8.1f %9.2f %9.2f %7zu\n", s.label.c_str(), p50, p99, p50 / floor_p50, p99 / floor_p99,
                s.shared_objects);
  }
  fs::remove_all(root);
  return 0;
}
