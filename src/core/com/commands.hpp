#pragma once

#include <string>

#include "core/handlers/command.hpp"
#include "utils/types.hpp"

// The commands of the secretary station link.
namespace quillon {

class AppHandle;

void ring(AppHandle& app);
// Answers once the scan has ended; its outcome reaches the interface through events only.
void discover_secretary(AppHandle& app);
void send_message(AppHandle& app, std::string message);
// Rejected with {"Generic": text} when the station gave no HTTP answer at all.
CommandResult<ErrorValue> clear_chat(AppHandle& app);
void send_empty_session_state(AppHandle& app);
void visits_open_from_secretary(AppHandle& app, std::string appointment_id);

}  // namespace quillon
