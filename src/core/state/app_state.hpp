#pragma once

#include <atomic>
#include <memory>

#include "platform/event_hub.hpp"

namespace quillon {

namespace db {
class Pool;
}

// The one piece of managed back-end state: the database pool.
struct AppState {
  std::shared_ptr<db::Pool> pool;
};

// What every command, LAN route and background task reaches the application through.
class AppHandle {
 public:
  // Throws when init has not placed the state yet (a programming error).
  const AppState& state() const;
  // Places the state once; init does this after the database step.
  void manage(AppState state);

  platform::EventHub& events() { return events_; }

 private:
  std::shared_ptr<const AppState> state_;
  platform::EventHub events_;
};

}  // namespace quillon
