/*
 * Passes each emitted event to the current subscribers, either by calling them directly or through
 * a queue that next() empties on the reader's thread. The hub's mutex guards the subscriber list,
 * and each subscription's own mutex guards its queue and closed flag. Where both are held, the
 * hub's is taken first.
 */
#include "platform/event_hub.hpp"

#include <algorithm>

namespace quillon::platform {

std::optional<Event> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  // Testing the queue rather than closed_ lets events queued before the close still be read. An
  // empty result can mean a timeout or a closed hub; closed() tells them apart.
  if (queue_.empty()) return std::nullopt;
  Event event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventHub::Subscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscription);
  return subscription;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(std::function<void(const Event&)> deliver) {
  auto subscription = std::make_shared<Subscription>();
  // Set before the subscription joins the list, because emit() reads it without the subscription's
  // mutex.
  subscription->deliver_ = std::move(deliver);
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscription);
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  // Waits for a running emit(), so `deliver` is not called again once this returns.
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscription);
}

void EventHub::emit(std::string name, std::string payload) {
  // Held across the fan-out so that two emitters cannot interleave their events differently
  // on two streams.
  std::lock_guard lock(mutex_);
  const Event event{std::move(name), std::move(payload)};
  for (const auto& subscriber : subscribers_) {
    if (subscriber->deliver_) {
      subscriber->deliver_(event);
      continue;
    }
    std::lock_guard queue_lock(subscriber->mutex_);
    subscriber->queue_.push_back(event);
    subscriber->ready_.notify_one();
  }
}

std::size_t EventHub::subscriber_count() {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  for (const auto& subscriber : subscribers_) {
    std::lock_guard queue_lock(subscriber->mutex_);
    subscriber->closed_ = true;
    subscriber->ready_.notify_all();
  }
}

}  // namespace quillon::platform
