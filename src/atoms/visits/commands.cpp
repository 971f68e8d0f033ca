/*
 * Carries out the visit commands by checking their arguments and handing them to the visit
 * services with the pool from the app state. A setter that takes a field name first maps it to a
 * VisitField through a fixed list, then writes one column of the visit's row. Creating or opening
 * a visit writes first and pushes the session state afterwards, while the commands that end a
 * session emit their event before they write. Refused field names, sort orders and vital sign
 * texts throw ArgumentError before any query runs.
 */
#include "atoms/visits/commands.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "atoms/patients/services.hpp"
#include "atoms/visits/services.hpp"
#include "core/com/fns.hpp"
#include "core/events/events.hpp"
#include "core/state/app_state.hpp"
#include "utils/json/read_error.hpp"
#include "utils/records/arguments.hpp"

namespace quillon {
namespace {

// The pool is dereferenced without a check, so the state must hold one before a command runs.
db::Pool& pool_of(AppHandle& app) { return *app.state().pool; }

// A field that a command accepts, by the text the interface sends.
struct FieldName {
  std::string_view name;
  VisitField field;
};

// A new vital sign needs an entry and a larger array size here, besides its VisitField value and
// its column name in visit_field_column.
constexpr std::array<FieldName, 6> kVitalSigns{{
    {"spo2", VisitField::Spo2},
    {"heart_rate", VisitField::HeartRate},
    {"temperature", VisitField::Temperature},
    {"blood_sugar", VisitField::BloodSugar},
    {"blood_pressure_systolic", VisitField::BloodPressureSystolic},
    {"blood_pressure_diastolic", VisitField::BloodPressureDiastolic},
}};
constexpr std::array<FieldName, 2> kBodyMeasurements{{
    {"weight", VisitField::Weight},
    {"height", VisitField::Height},
}};
// Each eye's numerator and denominator are separate columns, written one per call.
constexpr std::array<FieldName, 4> kVisualAcuity{{
    {"le_va_numerator", VisitField::LeVaNumerator},
    {"le_va_denominator", VisitField::LeVaDenominator},
    {"re_va_numerator", VisitField::ReVaNumerator},
    {"re_va_denominator", VisitField::ReVaDenominator},
}};
constexpr std::array<FieldName, 2> kIntraocularPressure{{
    {"le_iop", VisitField::LeIop},
    {"re_iop", VisitField::ReIop},
}};

// The one sort order of the visits page.
constexpr std::array<std::string_view, 1> kVisitsListSorts{"datetime ASC"};

// Being noreturn, it lets allowed_field and vital_sign_number end without a return value. `key` is
// the argument's name as the interface sends it, such as "sortBy" for sort_by.
[[noreturn]] void refuse_argument(std::string_view command, std::string_view key, const json::ReadError& reason) {
  throw records::ArgumentError(json::invalid_args_text(key, command, reason.reason()));
}

// The field of `allowed` named exactly `name`; any other text is refused before the database is
// touched, so the column written is always one of the list's.
template <std::size_t N>
VisitField allowed_field(const std::array<FieldName, N>& allowed, std::string_view command, std::string_view name) {
  // The comparison is case-sensitive: "spo2" is found, "SPO2" is refused.
  for (const FieldName& entry : allowed) {
    if (entry.name == name) return entry.field;
  }
  // Collected only on refusal, so that the error can list the accepted names.
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = allowed[i].name;
  refuse_argument(command, "field", json::unknown_variant(name, names));
}

// A vital sign arrives as the text of its box. A blank text (a cleared box) stores 0; a decimal
// number, with blanks around it and one leading sign as SQLite's numeric columns read text, stores
// that number; any other text is refused, so the column only ever holds a number.
double vital_sign_number(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::string_view number_text = text;
  while (!number_text.empty() && blank(number_text.front())) number_text.remove_prefix(1);
  while (!number_text.empty() && blank(number_text.back())) number_text.remove_suffix(1);
  if (number_text.empty()) return 0;
  // from_chars accepts a leading minus but no plus, so " +37.5 " is parsed as "37.5".
  if (number_text.front() == '+') number_text.remove_prefix(1);
  // Used only to look at the first character after a minus; the parse below still starts at
  // number_text, which keeps the sign.
  const std::string_view magnitude = number_text.starts_with('-') ? number_text.substr(1) : number_text;
  // A digit or a point first: from_chars alone would also take "inf" and "nan".
  if (!magnitude.empty() && (std::isdigit(static_cast<unsigned char>(magnitude.front())) || magnitude.front() == '.')) {
    double number = 0;
    const char* const last = number_text.data() + number_text.size();
    const auto [end, error] = std::from_chars(number_text.data(), last, number);
    // The whole text must be consumed: "12a" stops at the "a" and is refused, as is "1e999", which
    // is out of range. "1e3" passes and gives 1000.
    if (error == std::errc() && end == last && std::isfinite(number)) return number;
  }
  refuse_argument("visits_set_vital_sign", "value",
                  json::invalid_value(json::found_string(text), "a decimal number or the empty text"));
}

}  // namespace

// Finds the visit whatever its status; an unknown id gives nullopt, not an error.
std::optional<Session> visits_get_session(AppHandle& app, std::string id) { return retrieve_session(pool_of(app), id); }

std::optional<ActiveSession> visits_active_session(AppHandle& app) {
  db::Pool& pool = pool_of(app);
  std::optional<Session> session = retrieve_active_session(pool);
  if (!session) return std::nullopt;
  ActiveSession active;
  active.patient = retrieve_patient(pool, session->patient_id);
  active.visits = list_finished_visits(pool, session->patient_id);
  // Moved last, because both reads above still need the session's patient_id.
  active.session = std::move(*session);
  return active;
}

PaginatedResponse<Visit> visits_list(AppHandle& app, std::int32_t page, std::string sort_by, FromTo duration,
                                     std::string search) {
  bool known = false;
  for (const std::string_view sort : kVisitsListSorts) known = known || sort == sort_by;
  // The sort text is only checked, not passed on: list_visits_page has its ascending time order
  // built in. Another order would need a change there too.
  if (!known) refuse_argument("visits_list", "sortBy", json::unknown_variant(sort_by, kVisitsListSorts));
  return list_visits_page(pool_of(app), page, search, duration);
}

TodayVisits visits_today_visits(AppHandle& app, FromTo datetime) {
  db::Pool& pool = pool_of(app);
  TodayVisits today;
  today.finished = list_visits_by_status(pool, kFinished, datetime, SortDirection::Descending);
  // No range is given for paused visits, so one paused on an earlier day stays listed until its
  // status changes.
  today.paused = list_visits_by_status(pool, kPaused, std::nullopt, SortDirection::Ascending);
  return today;
}

std::vector<Visit> visits_patient_visits(AppHandle& app, std::string patient_id) {
  // Checking and Paused visits of the patient are left out.
  return list_finished_visits(pool_of(app), patient_id);
}

// Opening a visit tells the secretary station which patient is being seen.
void visits_create(AppHandle& app, VisitCreateOrUpdate data) {
  // Throws ActiveSessionError when another visit is Checking; nothing is then stored or pushed.
  insert_visit(pool_of(app), data);
  push_session_state(app, data.id);
}

void visits_open(AppHandle& app, std::string id) {
  // The visit's own id is exempt from the single-session check, so opening a visit that is already
  // Checking succeeds.
  open_visit(pool_of(app), id);
  push_session_state(app, id);
}

// The three commands that end a session announce it first, as the interface expects.
void visits_close_session(AppHandle& app, std::string id) {
  emit_session_closed_event(app);
  set_visit_status(pool_of(app), id, kFinished);
}

void visits_pause_session(AppHandle& app, std::string id) {
  emit_session_closed_event(app);
  // Pausing frees the one Checking place, so another visit can be created or opened.
  set_visit_status(pool_of(app), id, kPaused);
}

void visits_delete_session(AppHandle& app, std::string id) {
  emit_session_closed_event(app);
  // Deletes the row only while its status is Checking; a Finished or Paused visit with this id
  // stays.
  delete_checking_visit(pool_of(app), id);
}

VisitsStatistics visits_statistics(AppHandle& app) {
  // Visits are counted, not patients: a man seen twice in a day adds 2 to males. A day without
  // visits gives zeros.
  return {count_daily_visits(pool_of(app), last_days_ranges(7))};
}

std::vector<FinanceResponse> visits_finance_query(AppHandle& app, std::vector<FinanceQuery> queries) {
  // Answers keep the order of the queries. An amount of 300 against 200 gives an increase of 50,
  // and 200 against 300 gives -50, since the larger is measured against the smaller. The increase
  // is null when the compared period's visit prices sum to 0.
  return answer_finance_queries(pool_of(app), queries);
}

std::vector<Common> visits_tests_statistics(AppHandle& app, FromTo duration) {
  return count_requested_tests(pool_of(app), duration);
}

void visits_set_price(AppHandle& app, std::string id, SessionPrice price) {
  // SessionPrice already holds the value to 0..2147483647, so no range check is needed here.
  set_visit_value(pool_of(app), id, VisitField::Price, price.value);
}

void visits_set_vital_sign(AppHandle& app, std::string id, std::string field, std::string value) {
  // The field is resolved before the value is parsed, so when both are bad the error names the
  // field.
  const VisitField column = allowed_field(kVitalSigns, "visits_set_vital_sign", field);
  set_visit_value(pool_of(app), id, column, vital_sign_number(value));
}

void visits_set_body_measurement(AppHandle& app, std::string id, std::string field, double value) {
  const VisitField column = allowed_field(kBodyMeasurements, "visits_set_body_measurement", field);
  // Writes the visit's column only, whereas insert_visit also copies a positive weight or height
  // to the patient.
  set_visit_value(pool_of(app), id, column, value);
}

void visits_set_report(AppHandle& app, std::string id, std::string report) {
  set_visit_value(pool_of(app), id, VisitField::Report, report);
}

void visits_set_present_ill_history(AppHandle& app, std::string id, std::string present_ill_history) {
  set_visit_value(pool_of(app), id, VisitField::PresentIllHistory, present_ill_history);
}

void visits_set_examination_note(AppHandle& app, std::string id, std::string note) {
  set_visit_value(pool_of(app), id, VisitField::ExaminationNote, note);
}

void visits_set_return_date(AppHandle& app, std::string id, std::string return_date) {
  // An empty text means that no follow-up is set.
  set_visit_value(pool_of(app), id, VisitField::ReturnDate, return_date);
}

void visits_set_diagnoses_note(AppHandle& app, std::string id, std::string diagnoses_note) {
  set_visit_value(pool_of(app), id, VisitField::DiagnosesNote, diagnoses_note);
}

void visits_set_prescription_note(AppHandle& app, std::string id, std::string prescription_note) {
  set_visit_value(pool_of(app), id, VisitField::PrescriptionNote, prescription_note);
}

void visits_set_va_value(AppHandle& app, std::string id, std::string field, std::int32_t value) {
  const VisitField column = allowed_field(kVisualAcuity, "visits_set_va_value", field);
  // An acuity of 6/12 takes two calls, one storing 6 as the numerator and one storing 12 as the
  // denominator.
  set_visit_value(pool_of(app), id, column, value);
}

void visits_set_iop_value(AppHandle& app, std::string id, std::string field, double value) {
  const VisitField column = allowed_field(kIntraocularPressure, "visits_set_iop_value", field);
  set_visit_value(pool_of(app), id, column, value);
}

void visits_set_eyesight_note_value(AppHandle& app, std::string id, std::string value) {
  set_visit_value(pool_of(app), id, VisitField::EyesightNote, value);
}

void visits_set_tests(AppHandle& app, std::string id, std::vector<std::string> tests, std::string note) {
  // Links and note are written in one transaction, so a failure keeps the old ones. Repeated names
  // are stored once, and names new to the catalog are added to it.
  replace_visit_tests(pool_of(app), id, tests, note);
}

void visits_set_complaints(AppHandle& app, std::string id, std::vector<VisitComplaint> visits_complaints) {
  // Repeats are kept, unlike in the name lists: the same complaint given twice makes two rows.
  replace_visit_complaints(pool_of(app), id, visits_complaints);
}

std::vector<VisitComplaint> visits_get_complaints(AppHandle& app, std::string id) {
  return list_visit_complaints(pool_of(app), id);
}

void visits_set_positive_signs(AppHandle& app, std::string id, std::vector<std::string> signs_names) {
  // Positive and negative signs have separate link tables, so replacing one list leaves the other
  // as it was.
  set_visit_signs(pool_of(app), id, signs_names, SignKind::Positive);
}

void visits_set_negative_signs(AppHandle& app, std::string id, std::vector<std::string> signs_names) {
  set_visit_signs(pool_of(app), id, signs_names, SignKind::Negative);
}

void visits_set_diagnoses(AppHandle& app, std::string id, std::vector<std::string> diagnoses_names) {
  // The names A, B, A store two links, A then B.
  replace_visit_diagnoses(pool_of(app), id, diagnoses_names);
}

void visits_set_system_symptoms(AppHandle& app, std::string id, std::vector<std::string> value) {
  // These are symptom ids, not names, so no catalog entry is looked up or made.
  replace_visit_symptoms(pool_of(app), id, value);
}

void visits_set_medications(AppHandle& app, std::string id, std::vector<PrescriptionItem> medications) {
  // Every row gets a new id, so ids read before this call no longer match. A medication listed
  // twice keeps both rows, each with its own frequency and note.
  replace_visit_medications(pool_of(app), id, medications);
}

}  // namespace quillon
