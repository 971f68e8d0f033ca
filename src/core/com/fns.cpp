/*
 * Sends the single requests that commands and session changes make to the secretary station. Each
 * function takes the stored address and returns without sending when there is none; session states
 * and patient entry also require the link to be up, while messages, rings and chat clearing do
 * not. Outcomes are dropped except by clear_station_chat.
 */
#include "core/com/fns.hpp"

#include "atoms/base/services.hpp"
#include "core/com/states.hpp"
#include "core/com/station_client.hpp"
#include "core/state/app_state.hpp"
#include "platform/curl.hpp"

namespace quillon {
namespace {

namespace curl = platform::curl;

// Any character outside the unreserved set is escaped, so an id can neither leave its segment
// nor add a query.
std::string encode_path_segment(std::string_view text) {
  // "a/b?c" becomes "a%2Fb%3Fc". The escaped text belongs to curl, so it is copied and then
  // released with curl's own free.
  char* escaped = curl::easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) return {};
  std::string result(escaped);
  curl::free(escaped);
  return result;
}

// Empty both when the link is down and when no usable address is stored; callers need not tell
// these apart.
std::optional<platform::Ipv4Address> linked_station(db::Pool& pool) {
  if (!is_linked(get_conn_status(pool))) return std::nullopt;
  return get_secretary_address(pool);
}

}  // namespace

SessionState read_session_state(db::Pool& pool, std::string_view visit_id) {
  // The visit id is selected under an alias because the patient's own id is read from the same
  // row. The inner join gives no row for a visit whose patient is missing, which makes fetch_one
  // throw.
  return db::fetch_one(
      pool,
      R"(SELECT v.id AS visit_id, v.status AS visit_status, p.id, p.file_code, p.full_name, p.phone_number, )"
      R"(p.birth_date, p.gender FROM "visits" AS v JOIN "patients" AS p ON p.id = v.patient_id WHERE v.id = ?;)",
      {visit_id}, [](db::Statement& row) {
        SessionState state;
        state.appointment_id = row.column_text("visit_id");
        state.state = row.column_text("visit_status");
        state.patient = records::read_row<StationPatient>(row.raw());
        return state;
      });
}

void push_session_state(AppHandle& app, const std::optional<std::string>& visit_id) {
  db::Pool& pool = *app.state().pool;
  if (!is_linked(get_conn_status(pool))) return;
  const auto station = get_secretary_address(pool);
  com::StationRequest request{.method = "POST", .path = "/session-state"};
  // The visit is read before the address is tested, so while linked a missing visit throws even if
  // no address is stored.
  if (visit_id) request.json_body = records::to_json_text(read_session_state(pool, *visit_id));
  if (!station) return;
  (void)com::call_station(*station, request);
}

void send_station_message(AppHandle& app, const std::string& text) {
  const auto station = get_secretary_address(*app.state().pool);
  if (!station) return;
  (void)com::call_station(*station, {.method = "POST", .path = "/message", .json_body = records::to_json_text(Message{text})});
}

void ring_station(AppHandle& app) {
  const auto station = get_secretary_address(*app.state().pool);
  if (!station) return;
  (void)com::call_station(*station, {.method = "GET", .path = "/ring"});
}

std::optional<std::string> clear_station_chat(AppHandle& app) {
  const auto station = get_secretary_address(*app.state().pool);
  if (!station) return std::string("No secretary station address is stored");
  const auto outcome = com::call_station(*station, {.method = "POST", .path = "/clear-chat"});
  // The text alternative means that no HTTP answer came; a reply with an error status still counts
  // as success.
  if (const auto* failure = std::get_if<std::string>(&outcome)) return *failure;
  return std::nullopt;
}

void request_enter_patient(AppHandle& app, std::string_view appointment_id) {
  const auto station = linked_station(*app.state().pool);
  if (!station) return;
  const std::string path = "/enter-patient/" + encode_path_segment(appointment_id);
  (void)com::call_station(*station, {.method = "GET", .path = path});
}

}  // namespace quillon
