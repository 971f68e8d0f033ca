#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"
#include "utils/exit_guard.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::scaled;
using namespace std::chrono_literals;

TEST(ExitGuard, TheExitRemovesWhatWorkInFlightMadeAndNothingElse) {
  testing::TempDir dir;
  ExitGuard guard;
  const auto make_file = [&](const std::string& name) {
    return guard.track([&] {
      testing::write_text_file(dir.path() / name, "partial");
      return dir.path() / name;
    });
  };
  const fs::path partial = make_file(".archive.part-abcdef");
  const fs::path unpacked = guard.track([&] {
    fs::create_directories(dir.path() / ".restore-abcdef" / "database");
    testing::write_text_file(dir.path() / ".restore-abcdef" / "database" / "database.v2.db", "x");
    return dir.path() / ".restore-abcdef";
  });
  // Kept by its owner (renamed into place) before the exit: the exit leaves it alone.
  const fs::path kept = make_file(".kept.part-abcdef");
  guard.untrack(kept);
  testing::write_text_file(dir.path() / "users-own.zip", "mine");

  EXPECT_TRUE(guard.seal(0ms));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(unpacked));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(dir.path() / "users-own.zip"));
  // Nothing made after the clean-up could outlive the exit: it is refused before it is made.
  bool made = false;
  EXPECT_THROW(guard.track([&] {
    made = true;
    return dir.path() / "late";
  }),
               ProgramStopping);
  EXPECT_FALSE(made);
  EXPECT_THROW(ExitGuard::WholeStep step(guard), ProgramStopping);
}

TEST(ExitGuard, TheExitWaitsForAWholeStepUnderWayAndRefusesNewOnes) {
  ExitGuard guard;
  std::latch step_begun(1);
  std::promise<void> end_step;
  std::atomic<bool> inner_refused = false;
  std::thread stepper([&] {
    ExitGuard::WholeStep step(guard);
    step_begun.count_down();
    end_step.get_future().wait();
    try {
      ExitGuard::WholeStep inner(guard);
    } catch (const ProgramStopping&) {
      inner_refused = true;
    }
  });
  step_begun.wait();
  std::atomic<bool> sealed = false;
  auto sealing = std::async(std::launch::async, [&] {
    const bool ended = guard.seal(scaled(60s));
    sealed = true;
    return ended;
  });
  // While the step runs, the exit waits and no new step may begin (it would be cut in two), but
  // one inside the running step is part of it.
  EXPECT_FALSE(eventually([&] { return sealed.load(); }, 200ms));
  EXPECT_THROW(ExitGuard::WholeStep step(guard), ProgramStopping);
  end_step.set_value();
  stepper.join();
  EXPECT_FALSE(inner_refused.load());
  EXPECT_TRUE(sealing.get());
  EXPECT_THROW(ExitGuard::WholeStep step(guard), ProgramStopping);

  // A step that outlasts the exit's patience is given up on.
  ExitGuard other;
  std::promise<void> end_other;
  std::latch other_begun(1);
  std::thread slow([&] {
    ExitGuard::WholeStep step(other);
    other_begun.count_down();
    end_other.get_future().wait();
  });
  other_begun.wait();
  EXPECT_FALSE(other.seal(10ms));
  end_other.set_value();
  slow.join();
}

TEST(ExitGuard, AClosedWindowWaitsForWorkUnlessAStopSignalCuts) {
  struct Case {
    const char* name;
    bool signalled;
  };
  for (const Case c : {Case{"the work ends", false}, Case{"a stop signal comes", true}}) {
    SCOPED_TRACE(c.name);
    ExitGuard guard;
    EXPECT_FALSE(guard.has_work_to_wait_for());
    auto work = std::make_unique<ExitGuard::Work>(guard);
    EXPECT_TRUE(guard.has_work_to_wait_for());
    std::atomic<bool> waited = false;
    auto waiting = std::async(std::launch::async, [&] {
      const bool finished = guard.wait_for_work();
      waited = true;
      return finished;
    });
    EXPECT_FALSE(eventually([&] { return waited.load(); }, 100ms));
    // New work would keep the wait going for ever: refused once the window has closed.
    guard.refuse_new_work();
    EXPECT_THROW(ExitGuard::Work late(guard), ProgramStopping);
    if (c.signalled) {
      guard.stop_waiting();
      EXPECT_FALSE(waiting.get());
      EXPECT_FALSE(guard.has_work_to_wait_for());
      work.reset();
    } else {
      work.reset();
      EXPECT_TRUE(waiting.get());
    }
  }
}

}  // namespace
}  // namespace quillon
