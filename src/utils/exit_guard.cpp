#include "utils/exit_guard.hpp"

namespace quillon {

ExitGuard& exit_guard() {
  static ExitGuard guard;
  return guard;
}

ExitGuard::Work::Work(ExitGuard& guard) : guard_(guard) {
  std::lock_guard lock(guard_.mutex_);
  if (guard_.closed_ || guard_.sealed_) throw ProgramStopping();
  ++guard_.work_;
}

ExitGuard::Work::~Work() {
  {
    std::lock_guard lock(guard_.mutex_);
    --guard_.work_;
  }
  guard_.changed_.notify_all();
}

namespace {
// Whole steps this thread is inside: one within another is part of it, and is never refused.
thread_local int steps_entered = 0;
}  // namespace

ExitGuard::WholeStep::WholeStep(ExitGuard& guard) : guard_(guard) {
  std::lock_guard lock(guard_.mutex_);
  if (guard_.sealed_ && steps_entered == 0) throw ProgramStopping();
  ++guard_.steps_;
  ++steps_entered;
}

ExitGuard::WholeStep::~WholeStep() {
  --steps_entered;
  {
    std::lock_guard lock(guard_.mutex_);
    --guard_.steps_;
  }
  guard_.changed_.notify_all();
}

std::filesystem::path ExitGuard::track(const std::function<std::filesystem::path()>& create) {
  std::lock_guard lock(mutex_);
  if (sealed_) throw ProgramStopping();
  std::filesystem::path path = create();
  temporaries_.insert(path);
  return path;
}

void ExitGuard::untrack(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  temporaries_.erase(path);
}

void ExitGuard::refuse_new_work() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool ExitGuard::wait_for_work() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return work_ == 0 || stop_waiting_; });
  return work_ == 0;
}

bool ExitGuard::has_work_to_wait_for() {
  std::lock_guard lock(mutex_);
  return work_ > 0 && !stop_waiting_;
}

void ExitGuard::stop_waiting() {
  {
    std::lock_guard lock(mutex_);
    stop_waiting_ = true;
  }
  changed_.notify_all();
}

bool ExitGuard::seal(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // No step begins while those under way are waited for: it could not be let finish.
  sealed_ = true;
  const bool steps_ended = changed_.wait_for(lock, patience, [this] { return steps_ == 0; });
  for (const auto& path : temporaries_) {
    // A folder still being filled may gain an entry while it is emptied: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::error_code error;
      std::filesystem::remove_all(path, error);
      if (!error) break;
    }
  }
  temporaries_.clear();
  return steps_ended;
}

}  // namespace quillon
