#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

// One event as it reaches the windows: its kebab-case name and its JSON payload text.
struct Event {
  std::string name;
  std::string payload;
};

// Fans events out to every open /events stream, in emission order.
class EventHub {
 public:
  class Subscription {
   public:
    // The next event, or nothing when `timeout` passes first or the hub has closed.
    std::optional<Event> next(std::chrono::milliseconds timeout);
    // True once the hub has closed: no event will follow.
    bool closed();

   private:
    friend class EventHub;
    // Set for a subscription that is handed each event as it is emitted instead of queueing it.
    std::function<void(const Event&)> deliver_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Event> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  // Calls `deliver` with each event, in emission order, on the emitting thread (it must not
  // block or emit). Ends with unsubscribe().
  std::shared_ptr<Subscription> subscribe(std::function<void(const Event&)> deliver);
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  void emit(std::string name, std::string payload);
  std::size_t subscriber_count();
  // Wakes every subscriber for good (shutdown).
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscribers_;
};

}  // namespace quillon::platform
