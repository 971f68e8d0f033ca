/*
 * Declares the commands that read visits, run their lifecycle, fill them in and sum them up. A
 * visit starts with visits_create or resumes with visits_open, is filled in piece by piece by
 * setters that take its id on each call, and ends by being closed, paused or deleted. The setters
 * return nothing, so a caller reads the visit again to see what was stored.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atoms/visits/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// Reading visits back: one session, the active session, the lists of the today panel, the
// patient page and the visits page.
std::optional<Session> visits_get_session(AppHandle& app, std::string id);
// Empty when no visit is Checking.
std::optional<ActiveSession> visits_active_session(AppHandle& app);
// `sort_by` must be exactly "datetime ASC". `search` is looked for within the patient's full name,
// and an empty one matches every visit of `duration`.
PaginatedResponse<Visit> visits_list(AppHandle& app, std::int32_t page, std::string sort_by, FromTo duration,
                                     std::string search);
// `datetime` limits only the finished list.
TodayVisits visits_today_visits(AppHandle& app, FromTo datetime);
std::vector<Visit> visits_patient_visits(AppHandle& app, std::string patient_id);

// The lifecycle: at most one visit is Checking at a time.
void visits_create(AppHandle& app, VisitCreateOrUpdate data);
// Fails with ActiveSessionError while a different visit is Checking.
void visits_open(AppHandle& app, std::string id);
void visits_close_session(AppHandle& app, std::string id);
void visits_pause_session(AppHandle& app, std::string id);
void visits_delete_session(AppHandle& app, std::string id);

// Statistics and finance.
VisitsStatistics visits_statistics(AppHandle& app);
// Match answers to queries by `key`; it is not checked for duplicates.
std::vector<FinanceResponse> visits_finance_query(AppHandle& app, std::vector<FinanceQuery> queries);
std::vector<Common> visits_tests_statistics(AppHandle& app, FromTo duration);

// The single values of a session.
void visits_set_price(AppHandle& app, std::string id, SessionPrice price);
// `value` is text because a cleared box arrives blank and is stored as 0.
void visits_set_vital_sign(AppHandle& app, std::string id, std::string field, std::string value);
void visits_set_body_measurement(AppHandle& app, std::string id, std::string field, double value);
void visits_set_report(AppHandle& app, std::string id, std::string report);
void visits_set_present_ill_history(AppHandle& app, std::string id, std::string present_ill_history);
void visits_set_examination_note(AppHandle& app, std::string id, std::string note);
void visits_set_return_date(AppHandle& app, std::string id, std::string return_date);
void visits_set_diagnoses_note(AppHandle& app, std::string id, std::string diagnoses_note);
void visits_set_prescription_note(AppHandle& app, std::string id, std::string prescription_note);
// `field` names one eye's numerator or denominator, such as "le_va_numerator"; other names are
// refused.
void visits_set_va_value(AppHandle& app, std::string id, std::string field, std::int32_t value);
void visits_set_iop_value(AppHandle& app, std::string id, std::string field, double value);
void visits_set_eyesight_note_value(AppHandle& app, std::string id, std::string value);

// The lists of a session, each replaced whole.
void visits_set_tests(AppHandle& app, std::string id, std::vector<std::string> tests, std::string note);
void visits_set_complaints(AppHandle& app, std::string id, std::vector<VisitComplaint> visits_complaints);
// Complaints come back in the order in which they were stored.
std::vector<VisitComplaint> visits_get_complaints(AppHandle& app, std::string id);
void visits_set_positive_signs(AppHandle& app, std::string id, std::vector<std::string> signs_names);
void visits_set_negative_signs(AppHandle& app, std::string id, std::vector<std::string> signs_names);
void visits_set_diagnoses(AppHandle& app, std::string id, std::vector<std::string> diagnoses_names);
void visits_set_system_symptoms(AppHandle& app, std::string id, std::vector<std::string> value);
// Send the full list each time: an empty one removes all the visit's medications.
void visits_set_medications(AppHandle& app, std::string id, std::vector<PrescriptionItem> medications);

}  // namespace quillon
