#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/com/presence.hpp"
#include "platform/event_hub.hpp"

namespace quillon {

namespace db {
class Pool;
}

// True when `claimed` names the clinic account `ours`. An empty identifier names none: a station
// without one recognises no secretary station, and is recognised by none.
inline bool names_clinic_account(std::string_view ours, std::string_view claimed) {
  return !ours.empty() && claimed == ours;
}

// The one piece of managed back-end state: the database pool, the clinic account that the
// secretary station link recognises its station by (a station setting, read at start), and what
// the link loop last learnt of that station.
struct AppState {
  std::shared_ptr<db::Pool> pool;
  std::string clinic_account_id;
  std::shared_ptr<com::StationPresence> station_presence = std::make_shared<com::StationPresence>();

  bool is_clinic_account(std::string_view account_id) const { return names_clinic_account(clinic_account_id, account_id); }
};

// What every command, LAN route and background task reaches the application through.
class AppHandle {
 public:
  // Throws when init has not placed the state yet (a programming error).
  const AppState& state() const;
  // Places the state once; init does this after the database step.
  void manage(AppState state);

  platform::EventHub& events() { return events_; }

  // Keeps a background service (the link loop, the LAN server) for as long as the handle lives;
  // the services end, last started first, before the state and the event hub go.
  void keep_running(std::shared_ptr<void> service) { services_.push_back(std::move(service)); }

  // Ends the services now, last started first: at the end of the program, before the worker
  // pool closes and before a restart replaces the process (their sockets must not outlive it).
  void stop_services() {
    while (!services_.empty()) services_.pop_back();
  }

  ~AppHandle() { stop_services(); }

 private:
  std::shared_ptr<const AppState> state_;
  platform::EventHub events_;
  std::vector<std::shared_ptr<void>> services_;
};

}  // namespace quillon
