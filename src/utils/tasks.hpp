#pragma once

#include <functional>
#include <source_location>

namespace quillon {

// Runs `job` on the shared worker pool. An exception that escapes it is logged as a panic.
void spawn_task(std::function<void()> job,
                std::source_location where = std::source_location::current());

// Stops the worker pool after the queued jobs (process end and tests).
void join_tasks();

}  // namespace quillon
