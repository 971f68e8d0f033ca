#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atoms/papers/models.hpp"
#include "atoms/patients/models.hpp"
#include "utils/types.hpp"

// The records of visits, of the visit under work (the session) and of the visit statistics and
// finance replies. A visit's status is plain text: "Checking" (under examination), "Paused" or
// "Finished", compared case-sensitively and held to that set by the visits table.
namespace quillon {

// A visit price as received: stored visits read their price back as a signed 32-bit integer, so
// a larger one is refused when it comes in.
using VisitPrice = records::BoundedInteger<std::uint32_t, 0, 2147483647>;
// The price of visits_set_price, an i32 argument: a negative one is refused like a larger one.
using SessionPrice = records::BoundedInteger<std::int32_t, 0, 2147483647>;

// The short visit of today's lists and of the secretary station; status and price come before
// datetime here.
struct VisitMini {
  std::string id;
  std::string patient_id;
  std::string status;
  std::int32_t price = 0;
  std::string datetime;
  std::string patient_full_name;
  std::string patient_birth_date;
  std::string patient_gender;
  std::string patient_phone_number;
};
QUILLON_RECORD(VisitMini, id, patient_id, status, price, datetime, patient_full_name, patient_birth_date,
               patient_gender, patient_phone_number)

// A visit of a patient's history and of the visits page, with its diagnoses, prescription and the
// papers of its day. Built from a VisitRow.
struct Visit {
  std::string id;
  std::string patient_id;
  std::string datetime;
  std::string status;
  std::int32_t price = 0;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
  std::vector<std::string> diagnoses_names;
  std::string return_date;  // "" when no follow-up is set
  std::string diagnoses_note;
  std::string prescription_note;
  std::vector<PrescriptionItem> medications;
  double weight = 0;
  double height = 0;
  std::int32_t le_va_numerator = 0;
  std::int32_t le_va_denominator = 0;
  double le_iop = 0;
  std::int32_t re_va_numerator = 0;
  std::int32_t re_va_denominator = 0;
  double re_iop = 0;
  std::string eyesight_note;
  std::vector<Paper<>> papers;  // the patient's papers of the visit's day, newest first
  std::string patient_full_name;
  std::string patient_birth_date;
  std::string patient_gender;
  std::string patient_phone_number;
};
QUILLON_RECORD(Visit, id, patient_id, datetime, status, price, spo2, heart_rate, temperature, blood_sugar,
               blood_pressure_systolic, blood_pressure_diastolic, diagnoses_names, return_date, diagnoses_note,
               prescription_note, medications, weight, height, le_va_numerator, le_va_denominator, le_iop,
               re_va_numerator, re_va_denominator, re_iop, eyesight_note, papers, patient_full_name,
               patient_birth_date, patient_gender, patient_phone_number)

// The row of a visit query: diagnoses_names is the comma-joined distinct diagnosis names.
struct VisitRow {
  std::string id;
  std::string patient_id;
  std::string datetime;
  std::string status;
  std::int32_t price = 0;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
  std::string diagnoses_names;
  std::string return_date;
  std::string diagnoses_note;
  std::string prescription_note;
  double weight = 0;
  double height = 0;
  std::int32_t le_va_numerator = 0;
  std::int32_t le_va_denominator = 0;
  double le_iop = 0;
  std::int32_t re_va_numerator = 0;
  std::int32_t re_va_denominator = 0;
  double re_iop = 0;
  std::string eyesight_note;
  std::string patient_full_name;
  std::string patient_birth_date;
  std::string patient_gender;
  std::string patient_phone_number;
};
QUILLON_RECORD(VisitRow, id, patient_id, datetime, status, price, spo2, heart_rate, temperature, blood_sugar,
               blood_pressure_systolic, blood_pressure_diastolic, diagnoses_names, return_date, diagnoses_note,
               prescription_note, weight, height, le_va_numerator, le_va_denominator, le_iop, re_va_numerator,
               re_va_denominator, re_iop, eyesight_note, patient_full_name, patient_birth_date, patient_gender,
               patient_phone_number)

// The argument of visits_create.
struct VisitCreateOrUpdate {
  std::string id;
  std::string patient_id;
  VisitPrice price;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
  double weight = 0;
  double height = 0;
};
QUILLON_RECORD(VisitCreateOrUpdate, id, patient_id, price, spo2, heart_rate, temperature, blood_sugar,
               blood_pressure_systolic, blood_pressure_diastolic, weight, height)

// One complaint of a visit. duration_type is one of "Months", "Weeks", "Days", "Hours",
// "Minutes", held to that set by the visits__complaints table.
struct VisitComplaint {
  std::string name;
  std::int32_t duration_value = 0;
  std::string duration_type;
};
QUILLON_RECORD(VisitComplaint, name, duration_value, duration_type)

// The visit under work, with everything recorded in it and its patient's identifying fields.
struct Session {
  std::string id;
  std::string patient_id;
  std::string datetime;
  std::string status;
  std::int32_t price = 0;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
  std::string report;
  std::vector<std::string> tests_names;
  std::string tests_note;
  std::vector<VisitComplaint> complaints;
  std::string present_ill_history;
  std::vector<std::string> positive_signs;
  std::vector<std::string> negative_signs;
  std::string examination_note;
  std::vector<std::string> diagnoses_names;
  std::string return_date;
  std::string diagnoses_note;
  std::string prescription_note;
  std::vector<PrescriptionItem> medications;
  std::vector<std::string> symptoms_ids;  // ids, not names
  double weight = 0;
  double height = 0;
  std::int32_t le_va_numerator = 0;
  std::int32_t le_va_denominator = 0;
  double le_iop = 0;
  std::int32_t re_va_numerator = 0;
  std::int32_t re_va_denominator = 0;
  double re_iop = 0;
  std::string eyesight_note;
  std::string patient_file_code;
  std::string patient_full_name;
  std::string patient_birth_date;
  std::string patient_gender;
  std::string patient_phone_number;
};
QUILLON_RECORD(Session, id, patient_id, datetime, status, price, spo2, heart_rate, temperature, blood_sugar,
               blood_pressure_systolic, blood_pressure_diastolic, report, tests_names, tests_note, complaints,
               present_ill_history, positive_signs, negative_signs, examination_note, diagnoses_names, return_date,
               diagnoses_note, prescription_note, medications, symptoms_ids, weight, height, le_va_numerator,
               le_va_denominator, le_iop, re_va_numerator, re_va_denominator, re_iop, eyesight_note,
               patient_file_code, patient_full_name, patient_birth_date, patient_gender, patient_phone_number)

// The row of the session query: the five list columns are comma-joined distinct names (ids for
// symptoms_ids); complaints and medications come from their own queries.
struct SessionRow {
  std::string id;
  std::string patient_id;
  std::string datetime;
  std::string status;
  std::int32_t price = 0;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
  std::string report;
  std::string tests_names;
  std::string tests_note;
  std::string present_ill_history;
  std::string positive_signs;
  std::string negative_signs;
  std::string examination_note;
  std::string diagnoses_names;
  std::string return_date;
  std::string diagnoses_note;
  std::string prescription_note;
  std::string symptoms_ids;
  double weight = 0;
  double height = 0;
  std::int32_t le_va_numerator = 0;
  std::int32_t le_va_denominator = 0;
  double le_iop = 0;
  std::int32_t re_va_numerator = 0;
  std::int32_t re_va_denominator = 0;
  double re_iop = 0;
  std::string eyesight_note;
  std::string patient_file_code;
  std::string patient_full_name;
  std::string patient_birth_date;
  std::string patient_gender;
  std::string patient_phone_number;
};
QUILLON_RECORD(SessionRow, id, patient_id, datetime, status, price, spo2, heart_rate, temperature, blood_sugar,
               blood_pressure_systolic, blood_pressure_diastolic, report, tests_names, tests_note,
               present_ill_history, positive_signs, negative_signs, examination_note, diagnoses_names, return_date,
               diagnoses_note, prescription_note, symptoms_ids, weight, height, le_va_numerator, le_va_denominator,
               le_iop, re_va_numerator, re_va_denominator, re_iop, eyesight_note, patient_file_code,
               patient_full_name, patient_birth_date, patient_gender, patient_phone_number)

// The reply of visits_active_session: the Checking visit, its patient and the patient's finished
// visits, most recent first.
struct ActiveSession {
  Patient patient;
  Session session;
  std::vector<Visit> visits;
};
QUILLON_RECORD(ActiveSession, patient, session, visits)

// The reply of visits_today_visits.
struct TodayVisits {
  std::vector<VisitMini> finished;  // newest first
  std::vector<VisitMini> paused;    // oldest first
};
QUILLON_RECORD(TodayVisits, finished, paused)

// One day of visits_statistics; a patient of unspecified gender counts in neither.
struct DailyVisit {
  std::string date;
  std::int32_t males = 0;
  std::int32_t females = 0;
};
QUILLON_RECORD(DailyVisit, date, males, females)

struct VisitsStatistics {
  std::vector<DailyVisit> daily_visits;
};
QUILLON_RECORD(VisitsStatistics, daily_visits)

// One question of visits_finance_query; the answer carries `key` back unchanged.
struct FinanceQuery {
  std::string key;
  FromTo duration;
  FromTo compared_to;
};
QUILLON_RECORD(FinanceQuery, key, duration, compared_to)

// One answer of visits_finance_query. amount sums visit prices and operation profits, so it is
// signed and 64-bit; increase is a percentage, null when none is computed.
struct FinanceResponse {
  std::string key;
  std::int64_t amount = 0;
  std::optional<double> increase;
  std::uint32_t new_patients = 0;
  std::uint32_t all_visits = 0;
  std::uint32_t new_operations = 0;
};
QUILLON_RECORD(FinanceResponse, key, amount, increase, new_patients, all_visits, new_operations)

}  // namespace quillon
