/*
 * Each command hands its arguments to the function that calls or scans for the station; clear_chat
 * alone reports failure, as a rejected result.
 */
#include "core/com/commands.hpp"

#include "core/com/discover.hpp"
#include "core/com/fns.hpp"

namespace quillon {

void ring(AppHandle& app) { ring_station(app); }

void discover_secretary(AppHandle& app) { run_discovery(app); }

void send_message(AppHandle& app, std::string message) { send_station_message(app, message); }

CommandResult<ErrorValue> clear_chat(AppHandle& app) {
  // The optional holds a text just when the call failed, so its presence picks the branch.
  if (auto failure = clear_station_chat(app)) return CommandResult<ErrorValue>::failed(ErrorValue{std::move(*failure)});
  return CommandResult<ErrorValue>::ok();
}

void send_empty_session_state(AppHandle& app) { push_session_state(app, std::nullopt); }

void visits_open_from_secretary(AppHandle& app, std::string appointment_id) {
  request_enter_patient(app, appointment_id);
}

}  // namespace quillon
