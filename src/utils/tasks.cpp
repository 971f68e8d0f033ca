#include "utils/tasks.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <malloc.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "utils/panic.hpp"

namespace quillon {
namespace {

std::mutex pool_mutex;
std::unique_ptr<asio::thread_pool> pool;

asio::thread_pool& worker_pool() {
  std::lock_guard lock(pool_mutex);
  if (!pool) {
    // Every thread would otherwise get a heap arena of its own, and a large reply (the full drug
    // list is megabytes) made on a thread for the first time would fault in fresh pages: a rarely
    // made call would land on a cold thread. One shared arena keeps that memory warm for all of
    // them (the per-thread caches still serve small blocks without its lock).
    mallopt(M_ARENA_MAX, 1);
    // Command tasks block on SQLite and on the network, so keep more threads than cores.
    const unsigned threads = std::max(8u, std::thread::hardware_concurrency() * 2);
    pool = std::make_unique<asio::thread_pool>(threads);
  }
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> job, std::source_location where) {
  asio::post(worker_pool(), [job = std::move(job), where] {
    try {
      job();
    } catch (...) {
      log_panic(panic_description(std::current_exception(), where));
    }
  });
}

void join_tasks() {
  std::unique_ptr<asio::thread_pool> stopping;
  {
    std::lock_guard lock(pool_mutex);
    stopping = std::move(pool);
  }
  if (stopping) stopping->join();
}

}  // namespace quillon
