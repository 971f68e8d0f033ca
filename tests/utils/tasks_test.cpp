#include "utils/tasks.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/timing.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Jobs posted from many threads at once, and jobs that post more while the pool is joined, each
// run once.
TEST(WorkerPool, RunsEveryJobOnceAndJoinRunsWhatJobsQueue) {
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        spawn_task([&ran, i] {
          ++ran;
          if (i % 50 == 0) spawn_task([&ran] { ++ran; });
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  join_tasks();
  EXPECT_EQ(ran.load(), 8 * (500 + 10));
}

// Jobs posted at every distance from the end of the last one: while the last idle worker still
// watches the queue, as it gives up watching, and once every worker sleeps. None is lost, and a
// job that blocks holds up none posted with it.
TEST(WorkerPool, NoJobWaitsBehindAWatchingOrSleepingWorker) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    auto released = std::make_shared<std::promise<void>>();
    auto blocked_ran = std::make_shared<std::promise<void>>();
    spawn_task([released = released->get_future().share(), blocked_ran] {
      released.wait();
      blocked_ran->set_value();
    });
    spawn_task([released] { released->set_value(); });
    if (blocked_ran->get_future().wait_for(testing::scaled(5s)) != std::future_status::ready) {
      released->set_value();  // lets the pool end
      FAIL() << "the second job of pair " << i << " waited behind the first";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
  }
  join_tasks();
}

}  // namespace
}  // namespace quillon
