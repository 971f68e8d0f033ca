#include "core/com/server/routes.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "atoms/catalogs/services.hpp"
#include "atoms/papers/services.hpp"
#include "atoms/patients/services.hpp"
#include "atoms/visits/services.hpp"
#include "core/com/fns.hpp"
#include "core/com/snapshot.hpp"
#include "core/com/states.hpp"
#include "core/events/events.hpp"
#include "core/state/app_state.hpp"
#include "platform/test_hooks.hpp"
#include "platform/paths.hpp"
#include "utils/exit_guard.hpp"
#include "utils/log.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/store.hpp"

namespace quillon::lan {
namespace http = platform::http;

namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::core::com::server::routes";

// Tests stop the program while a stored form's answer is still to be written.
void hold_answer_for_test() {
  if (!platform::test_hooks_from_environment() || std::getenv("QUILLON_TEST_HOLD_PAPER_ANSWER") == nullptr) return;
  logging::info(kLogTarget, "test hook: the form is stored, its answer held");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// How long one turn of a paper form holds the write lock at most (and one paper more): a turn
// commits once, and commits cost more than the rows they hold.
constexpr std::chrono::milliseconds kWriteTurn{250};

// Opens a Checking visit in one write transaction: `store` runs only when no visit is Checking,
// and a failure anywhere leaves nothing of it. False when a visit was Checking.
template <class Store>
bool open_in_one_step(db::Pool& pool, Store&& store) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  try {
    refuse_second_checking_visit(*connection, {});
  } catch (const ActiveSessionError&) {
    return false;
  }
  store(*connection);
  transaction.commit();
  return true;
}

// The visit a booking opens: its price and the vital signs taken with it at the secretary station.
template <class Booking>
VisitCreateOrUpdate booked_visit(const std::string& id, const std::string& patient_id, double weight, double height,
                                 const Booking& booking) {
  VisitCreateOrUpdate visit;
  visit.id = id;
  visit.patient_id = patient_id;
  visit.price = booking.price;
  visit.weight = weight;
  visit.height = height;
  visit.spo2 = booking.spo2;
  visit.heart_rate = booking.heart_rate;
  visit.temperature = booking.temperature;
  visit.blood_sugar = booking.blood_sugar;
  visit.blood_pressure_systolic = booking.blood_pressure_systolic;
  visit.blood_pressure_diastolic = booking.blood_pressure_diastolic;
  return visit;
}

// What every open-visit route does once its visit is Checking.
http::Response announce_opened(AppHandle& app, const std::string& visit_id) {
  emit_patient_entered_event(app);
  push_session_state(app, visit_id);
  return null_reply();
}

std::vector<std::string> split_test_names(const std::string& text) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

http::Response null_reply(unsigned status) { return http::json_reply(status, "null"); }

http::Response detail_reply(std::string_view detail) {
  return http::json_reply(400, records::to_json_text(ErrorDetail{std::string(detail)}));
}

http::Response data_reply(std::string json_text) { return http::json_reply(200, std::move(json_text)); }

http::Response no_content_reply() {
  http::Response response;
  response.status = 204;
  return response;
}

http::Response discover() { return null_reply(); }

http::Response connect(AppHandle& app, const SecretaryState& state, std::string_view peer) {
  if (!app.state().is_clinic_account(state.account_id)) return null_reply(400);
  // The address to call back is the one the request came from, never a third host it names.
  const auto stated = state.ip ? platform::parse_ipv4(*state.ip) : std::nullopt;
  if (!stated || stated->dotted() != peer) return null_reply(400);
  if (!may_pair_with(app, *stated)) return null_reply(400);
  config_set(*app.state().pool, "secretary_ip", stated->dotted());
  emit_set_pending_appointments_event(app, state.pending_appointments);
  set_conn_status(app, is_compatible_version(state.version) ? ConnStatusEnum::Connected : ConnStatusEnum::Incompatible);
  return data_reply(records::to_json_text(gather_station_snapshot(app, true)));
}

http::Response open_visit_new(AppHandle& app, const Appointment& appointment) {
  VisitCreateOrUpdate visit = booked_visit(appointment.id, appointment.patient.id, appointment.patient.weight,
                                           appointment.patient.height, appointment);
  const bool opened = open_in_one_step(*app.state().pool, [&](db::Connection& connection) {
    visit.patient_id = create_patient(connection, appointment.patient);
    insert_visit(connection, visit);
  });
  if (!opened) return detail_reply(kActiveSessionRefusal);
  return announce_opened(app, visit.id);
}

http::Response open_visit_registered(AppHandle& app, const OpenVisit& request) {
  VisitCreateOrUpdate visit =
      booked_visit(request.appointment_id, request.patient_id, request.weight, request.height, request);
  bool known_patient = true;
  const bool opened = open_in_one_step(*app.state().pool, [&](db::Connection& connection) {
    known_patient = db::fetch_optional(connection, R"(SELECT * FROM "patients" WHERE id = ?;)", {request.patient_id},
                                       [](db::Statement& row) { return records::read_row<StationPatient>(row.raw()); })
                        .has_value();
    if (known_patient) insert_visit(connection, visit);
  });
  if (!opened) return detail_reply(kActiveSessionRefusal);
  if (!known_patient) return detail_reply(kUnknownPatient);
  return announce_opened(app, visit.id);
}

http::Response open_visit_paused(AppHandle& app, const ResumeSession& resume) {
  const bool opened = open_in_one_step(*app.state().pool, [&](db::Connection& connection) {
    db::execute(connection, R"(UPDATE "visits" SET "status" = ? WHERE "id" = ?;)", {kChecking, resume.appointment_id});
  });
  if (!opened) return detail_reply(kActiveSessionRefusal);
  return announce_opened(app, resume.appointment_id);
}

http::Response add_paper(AppHandle& app, AddPaperForm& form) {
  // Counted before anything is split, looked up or stored.
  if (static_cast<std::size_t>(std::ranges::count(form.tests, ',')) >= kMaxPaperTestNames) return null_reply(400);
  // The documents wait in main/.temp (where they arrived) and move into the papers folder only
  // with their records. The form stops at the first document it does not take; those before it
  // are stored.
  std::vector<IncomingPaperFile> documents;
  bool refused = false;
  for (UploadedFile& upload : form.files) {
    const auto destination = upload.file ? uploaded_paper_destination(upload.filename) : std::nullopt;
    if (!destination) {
      refused = true;
      break;
    }
    documents.emplace_back(std::move(*upload.file), *destination);
  }
  const IncomingPaperFile::Note note(documents);
  const std::vector<std::string> names = split_test_names(form.tests);
  db::Pool& pool = *app.state().pool;
  // The papers are written in turns of a fraction of a second, each one write transaction that
  // queues behind the writers already waiting, so that a save from the window waits for one turn
  // at most. The first turn also finds or creates the form's names (each once, whatever the
  // number of documents): an unknown patient leaves neither. A stop lets the turn under way
  // finish and refuses the next one.
  std::optional<std::vector<TestMini>> tests;
  for (std::size_t next = 0; next < documents.size();) {
    {
      ExitGuard::WholeStep turn;
      auto connection = pool.acquire();
      db::Transaction transaction(*connection);
      const auto began = std::chrono::steady_clock::now();
      if (!tests) tests = find_or_create_test(*connection, names);
      const std::size_t first = next;
      do {
        PaperCreateOrUpdate paper;
        paper.file = documents[next].stored_path();
        paper.patient_id = form.patient_id;
        create_paper(*connection, paper, *tests);
        ++next;
      } while (next < documents.size() && std::chrono::steady_clock::now() - began < kWriteTurn);
      IncomingPaperFile::move_in_and_commit(std::span(documents).subspan(first, next - first), transaction);
      logging::debug(kLogTarget, "a paper form's turn of {} papers held the write lock {} ms", next - first,
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
    }
  }
  if (!tests) {
    auto connection = pool.acquire();
    db::Transaction transaction(*connection);
    find_or_create_test(*connection, names);
    transaction.commit();
  }
  hold_answer_for_test();
  if (refused) return null_reply(400);
  emit_paper_added_event(app);
  return null_reply();
}

http::Response active_session(AppHandle& app) {
  const auto session = retrieve_active_session(*app.state().pool);
  if (!session) return null_reply();
  SessionState state;
  state.appointment_id = session->id;
  state.state = std::string(kChecking);
  state.patient = {session->patient_id,          session->patient_file_code,    session->patient_full_name,
                   session->patient_phone_number, session->patient_birth_date,   session->patient_gender};
  return data_reply(records::to_json_text(state));
}

http::Response get_patient(AppHandle& app, const PatientQuery& query) {
  return data_reply(records::to_json_text(list_patients(*app.state().pool, query.page, query.q, "full_name ASC")));
}

http::Response get_tests(AppHandle& app) {
  std::vector<std::string> names;
  for (const auto& test : catalogs::list_all_tests(*app.state().pool)) names.push_back(test.name);
  return data_reply(records::to_json_text(names));
}

http::Response delete_visit(AppHandle& app, std::string_view visit_id) {
  db::execute(*app.state().pool, R"(DELETE FROM "visits" WHERE id = ? AND "status" = ?;)", {visit_id, kPaused});
  emit_visit_deleted_event(app);
  return no_content_reply();
}

http::Response message(AppHandle& app, const Message& received) {
  emit_message_received_event(app, received.message);
  return null_reply();
}

}  // namespace quillon::lan
