#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "utils/error.hpp"

namespace quillon {

class ExitGuard;

// The process's own guard (the one the stop uses).
ExitGuard& exit_guard();

// Refused once the exit has begun: nothing of the step or file was stored.
class ProgramStopping : public Error {
 public:
  explicit ProgramStopping(std::source_location where = std::source_location::current())
      : Error("The program is stopping: nothing more is stored", where) {}
};

// What the end of the process owes the work still in flight: work that a closed window lets
// finish, steps that the exit never cuts in two, and the temporary files and folders that it
// removes when it cuts work short, so that no stop leaves them behind.
class ExitGuard {
 public:
  // Held for the length of work the doctor saw start and a closed window lets finish: a backup
  // export, a restore, a paper form. Throws ProgramStopping once new work is refused.
  class Work {
   public:
    explicit Work(ExitGuard& guard = exit_guard());
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    ExitGuard& guard_;
  };

  // A step that the exit never cuts in two: files moved into place together with the commit of
  // their records. Throws ProgramStopping once the exit has begun; the exit waits for the steps
  // under way.
  class WholeStep {
   public:
    explicit WholeStep(ExitGuard& guard = exit_guard());
    ~WholeStep();
    WholeStep(const WholeStep&) = delete;
    WholeStep& operator=(const WholeStep&) = delete;

   private:
    ExitGuard& guard_;
  };

  ExitGuard() = default;
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  // Runs `create`, which makes a file or folder under a temporary name and returns its path, and
  // keeps that path until untrack(): the exit removes it. Both happen under the guard's lock, so
  // nothing made here survives the exit's clean-up; after it, throws ProgramStopping.
  std::filesystem::path track(const std::function<std::filesystem::path()>& create);
  // The owner has kept, renamed or removed it.
  void untrack(const std::filesystem::path& path);

  // The window has closed: new Work is refused, so that the wait for the work under way ends.
  void refuse_new_work();
  // Waits while any Work is held; false when stop_waiting() (a stop signal) ended the wait first.
  bool wait_for_work();
  void stop_waiting();
  // Whether wait_for_work() would wait now.
  bool has_work_to_wait_for();

  // The exit that cuts work short: refuses new whole steps, waits at most `patience` for those
  // under way, then refuses new temporaries and removes every temporary still tracked. False
  // when a step was still under way.
  bool seal(std::chrono::milliseconds patience);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t work_ = 0;
  bool closed_ = false;
  bool stop_waiting_ = false;
  std::size_t steps_ = 0;
  bool sealed_ = false;
  std::set<std::filesystem::path> temporaries_;
};

}  // namespace quillon
