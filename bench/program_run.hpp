#pragma once

// A built program run headless by a benchmark, as its own process: started with standard output on
// a pipe, read up to its "Interface:" line, stopped with SIGTERM.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quillon::bench {

class ProgramRun {
 public:
  // Starts `argv` with `environment` laid over this process's; the benchmark ends when the program
  // ends before its "Interface:" line.
  explicit ProgramRun(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});
  // Stops the program and waits for it.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // From the "Interface: http://127.0.0.1:<port>/#token=<token>" line.
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The CPU time, user and system, the program has used so far, in milliseconds.
  double cpu_ms() const;
  // Freezes the program (SIGSTOP) or lets it run again (SIGCONT).
  void freeze(bool frozen) const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace quillon::bench
