#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/com/server/models.hpp"
#include "utils/helpers/db.hpp"

// What this station sends to the secretary station outside the link loop and discovery. None of
// these reads the station's reply; each request is bounded by kCommandRequestTimeout.
namespace quillon {

class AppHandle;

// While linked, posts the session state of `visit_id` to the station's "/session-state", or,
// without an id, the same path with no body (the session has ended). Waits for the request and
// drops its outcome. A visit or patient that cannot be read throws, and nothing is sent.
void push_session_state(AppHandle& app, const std::optional<std::string>& visit_id);

// The session state of a visit: its id, its stored status and its patient. Throws RowNotFound
// when there is no such visit or its patient is missing.
SessionState read_session_state(db::Pool& pool, std::string_view visit_id);

// POST "/message" with the text, whatever the link state.
void send_station_message(AppHandle& app, const std::string& text);

// GET "/ring", whatever the link state.
void ring_station(AppHandle& app);

// POST "/clear-chat": nothing when any HTTP answer came, else the description of the failure.
std::optional<std::string> clear_station_chat(AppHandle& app);

// While linked, GET "/enter-patient/<appointment id>" (the id percent-encoded as one path segment).
void request_enter_patient(AppHandle& app, std::string_view appointment_id);

}  // namespace quillon
