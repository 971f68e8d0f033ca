#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/timing.hpp"

namespace quillon::testing {

using namespace std::chrono_literals;

// The per-user folders of one program run, all under `root`: HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_CACHE_HOME. Two runs with the same root share the
// application folder (and the single-instance lock); different roots never meet.
struct ProgramFolders {
  std::filesystem::path root;

  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path data_home() const { return root / "data"; }
  std::filesystem::path runtime_dir() const { return root / "run"; }
  std::filesystem::path app_dir() const { return data_home() / "com.tellaro.quillon"; }
  std::filesystem::path main_dir() const { return app_dir() / "main"; }
  std::filesystem::path database_file() const { return main_dir() / "database" / "database.v2.db"; }
  std::filesystem::path log_dir() const { return app_dir() / "logs"; }
  std::filesystem::path product_log() const { return log_dir() / "Tellaro Quillon.log"; }
  std::filesystem::path extra_log() const { return log_dir() / "logs.log"; }
};

struct ProgramOptions {
  std::vector<std::string> arguments;                              // after the program name
  std::vector<std::pair<std::string, std::string>> environment;   // added or replaced variables
  std::optional<std::string> display;                              // set: a window on this X display
};

// The built program, started headless (unless a display is given) with its folders under a
// temporary root, the interface on a free loopback port and discovery around 127.0.0.1.
// Standard output and standard error are collected. The destructor stops a program still
// running (SIGTERM, then SIGKILL). The waits' default time-outs are scaled (support/timing.hpp).
class Program {
 public:
  explicit Program(const ProgramFolders& folders, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits for the "Interface: " line of headless mode; false when the time runs out or the
  // program ends first.
  bool wait_for_interface(std::chrono::milliseconds timeout = scaled(60s));
  // Waits for the program to end; its status (exit code, or 128 + signal), or nothing when the
  // time runs out.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = scaled(60s));
  // SIGTERM, then waits; the status as wait_for_exit gives it (SIGKILL after the time-out: -1).
  int stop(std::chrono::milliseconds timeout = scaled(60s));
  // Waits until standard output holds `text` (or the program ends, or the time runs out).
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = scaled(60s));

  std::string out() const;
  std::string err() const;
  pid_t pid() const { return pid_; }
  // The files the running program has mapped (/proc/<pid>/maps), one line each.
  std::string mapped_files() const;
  // The CPU time, user and system, used so far by the program and by the processes it started
  // that still run (the web view's).
  std::chrono::milliseconds cpu_time() const;
  // From the "Interface: " line.
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  void collect(int fd, std::string& into);
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string url_;
  int port_ = 0;
  std::string token_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  int open_streams_ = 2;
  std::thread out_reader_;
  std::thread err_reader_;
};

// An Xvfb server on a display number it picks itself. `available()` is false when Xvfb is not
// installed or did not start.
class VirtualDisplay {
 public:
  VirtualDisplay(int width = 1280, int height = 800);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool available() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":<n>"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a command (argument vector, no shell) with extra environment variables and collects its
// standard output; nothing when it cannot start or does not end in time.
struct CommandResult {
  int status = -1;
  std::string out;
};
std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                                         std::chrono::milliseconds timeout = scaled(30s));

}  // namespace quillon::testing
