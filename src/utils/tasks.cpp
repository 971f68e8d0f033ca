#include "utils/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>

#include "utils/panic.hpp"

namespace quillon {
namespace {

// The worker threads. A window sends its next command soon after the answer to the last one, so
// a worker that has just finished a job watches the queue for a short while before it sleeps: a
// job posted meanwhile is taken without waking a thread (no futex call on either side). Only a
// finished job earns a watch, so a program with nothing to do has every worker asleep. A watcher
// that is not running (preempted on a busy machine) is not waited for: the job then wakes a
// sleeping worker as well.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // At the process's end, what is still queued is dropped rather than run.
  ~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
      queued_.store(0, std::memory_order_relaxed);
    }
    join();
  }

  void post(std::function<void()> job) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
      queued_.store(queue_.size(), std::memory_order_release);
      wake = sleeping_ > 0 && (!watched_ || queue_.size() > 1 || !watcher_running());
    }
    if (wake) wake_.notify_one();
  }

  // Runs what is queued, and what that queues, then ends the threads.
  void join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Long enough for a loopback round trip to the window and back on a busy machine.
  static constexpr std::chrono::microseconds kWatch{200};
  static constexpr std::chrono::microseconds kYieldEvery{50};
  // A watcher that has not looked at the queue for this long is taken to be off its CPU.
  static constexpr std::chrono::microseconds kWatcherLate{20};

  void work() {
    std::unique_lock lock(mutex_);
    bool just_ran = false;
    while (true) {
      if (!queue_.empty()) {
        auto job = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_relaxed);
        ++running_;
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next one is taken
        lock.lock();
        --running_;
        just_ran = true;
        continue;
      }
      if (stopping_ && running_ == 0) break;
      // A watch that ended empty, or a wake that found nothing, leads to sleep, never to another watch.
      if (std::exchange(just_ran, false) && !watched_ && !stopping_) {
        watched_ = true;
        seen_at_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        lock.unlock();
        watch();
        lock.lock();
        watched_ = false;
        continue;
      }
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
    }
    // The last one out wakes the others, which may wait for work that running jobs could queue.
    wake_.notify_all();
  }

  // Until a job is queued or the watch is over. Now and then the watcher yields its CPU to any
  // thread that waits for it (the I/O thread, the client, another program): spinning through
  // their time slice would delay the very request it waits for (measured: a p99 of 3-4 ms).
  void watch() {
    const auto until = Clock::now() + kWatch;
    auto yield_at = Clock::now() + kYieldEvery;
    while (queued_.load(std::memory_order_acquire) == 0) {
      const auto now = Clock::now();
      if (now >= until) return;
      seen_at_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
      if (now >= yield_at) {
        std::this_thread::yield();
        yield_at = Clock::now() + kYieldEvery;
      }
      for (int i = 0; i < 8; ++i) pause();
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  bool watcher_running() const {
    const auto seen = Clock::time_point(Clock::duration(seen_at_.load(std::memory_order_relaxed)));
    return Clock::now() - seen < kWatcherLate;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<Clock::rep> seen_at_{0};
  unsigned sleeping_ = 0;
  unsigned running_ = 0;
  bool watched_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::mutex pool_mutex;
std::unique_ptr<WorkerPool> pool;

WorkerPool& worker_pool() {
  std::lock_guard lock(pool_mutex);
  if (!pool) {
    // Every thread would otherwise get a heap arena of its own, and a large reply (the full drug
    // list is megabytes) made on a thread for the first time would fault in fresh pages: a rarely
    // made call would land on a cold thread. One shared arena keeps that memory warm for all of
    // them (the per-thread caches still serve small blocks without its lock).
    mallopt(M_ARENA_MAX, 1);
    // Command tasks block on SQLite and on the network, so keep more threads than cores.
    const unsigned threads = std::max(8u, std::thread::hardware_concurrency() * 2);
    pool = std::make_unique<WorkerPool>(threads);
  }
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> job, std::source_location where) {
  worker_pool().post([job = std::move(job), where] {
    try {
      job();
    } catch (...) {
      log_panic(panic_description(std::current_exception(), where));
    }
  });
}

void join_tasks() {
  std::unique_ptr<WorkerPool> stopping;
  {
    std::lock_guard lock(pool_mutex);
    stopping = std::move(pool);
  }
  if (stopping) stopping->join();
}

}  // namespace quillon
