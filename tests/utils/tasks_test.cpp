#include "utils/tasks.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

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

std::chrono::microseconds process_cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Whatever the pool ran before, once it has nothing to do its workers sleep: over a quiet interval
// the process uses a small share of the interval, where a worker that keeps watching the queue
// would use all of it.
TEST(WorkerPool, APoolWithNothingToDoSleeps) {
  struct Case {
    const char* name;
    int jobs;
    std::chrono::microseconds apart;  // past the watch that follows a job, each job finds the pool asleep
  };
  for (const Case& c : {Case{"one job", 1, 0us}, Case{"a burst of jobs", 2000, 0us},
                        Case{"jobs a little apart", 50, 500us}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> ran{0};
    for (int i = 0; i < c.jobs; ++i) {
      spawn_task([&ran] { ++ran; });
      std::this_thread::sleep_for(c.apart);
    }
    ASSERT_TRUE(testing::eventually([&] { return ran.load() == c.jobs; }));
    const auto used_before = process_cpu_time();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const std::chrono::duration<double> used = process_cpu_time() - used_before;
    const double share = used / (std::chrono::steady_clock::now() - started);
    EXPECT_LT(share, 0.2) << "the pool used " << share * 100 << "% of a core with nothing to do";
    join_tasks();
  }
}

}  // namespace
}  // namespace quillon
