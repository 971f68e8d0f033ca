/*
 * Starts a program with posix_spawn, then blocks in the constructor until the line with its port
 * and token has come through a pipe. The process id and the pipe's read end are kept for the
 * object's life; the signals, the CPU reading and the destructor all work on them. A start that
 * fails ends the whole benchmark, so an object that exists has its port and token.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

extern char** environ;

namespace quillon::bench {

ProgramRun::ProgramRun(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
  // A map lets an entry of `environment` replace an inherited variable of the same name instead of
  // standing beside it.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (const auto equals = text.find('='); equals != std::string::npos) {
      variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  // These arrays only point into `texts` and `argv`, so neither may change before the spawn. Both
  // need the closing null.
  std::vector<char*> envp;
  for (auto& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps the two original ends out of the child; the dup2 copy on standard output does
  // not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }

  std::string seen;
  char buffer[4096];
  const std::regex line(R"(Interface: http://127\.0\.0\.1:(\d+)/#token=(\S+)\n)");
  std::smatch match;
  // All text so far is searched, since the line may be split between two reads. The newline in the
  // pattern keeps a half-received token from matching.
  while (!std::regex_search(seen, match, line)) {
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) {
      std::fprintf(stderr, "%s ended without its Interface line:\n%s\n", args[0], seen.c_str());
      std::exit(1);
    }
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  port_ = std::stoi(match[1]);
  token_ = match[2];
}

ProgramRun::~ProgramRun() {
  ::kill(pid_, SIGTERM);
  // The pipe stays drained until the program has gone, so that it never blocks on a full pipe.
  char buffer[4096];
  while (::read(out_, buffer, sizeof buffer) > 0) {
  }
  ::close(out_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void ProgramRun::freeze(bool frozen) const { ::kill(pid_, frozen ? SIGSTOP : SIGCONT); }

double ProgramRun::cpu_ms() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // After the command name (which may hold spaces): state is field 0, user time 11, system time 12.
  std::istringstream rest(text.substr(text.rfind(')') + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 13) return 0;
  // Clock ticks to milliseconds: 150 + 50 ticks at 100 a second are 2000 ms.
  return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) * 1000.0 /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace quillon::bench
