#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/visits/models.hpp"
#include "utils/error.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

// The SQL of visits. Every statement binds its outside values; column and table names come from
// the closed enumerations below, never from a caller's text.
namespace quillon {

// The refusal of a second Checking visit, as the interface and the secretary station read it.
inline constexpr std::string_view kActiveSessionRefusal = "There is an active session";

class ActiveSessionError : public Error {
 public:
  explicit ActiveSessionError(std::source_location where = std::source_location::current())
      : Error(std::string(kActiveSessionRefusal), where) {}
};

inline constexpr std::string_view kChecking = "Checking";
inline constexpr std::string_view kPaused = "Paused";
inline constexpr std::string_view kFinished = "Finished";

// The rows of the visit lists and pages.
inline constexpr std::int32_t kVisitsPageSize = 20;

enum class SortDirection { Ascending, Descending };

// ---- lifecycle

// Throws ActiveSessionError when a visit other than `except_id` is Checking. Run it inside the
// write transaction that then makes a visit Checking, so the check and the write are one step.
void refuse_second_checking_visit(db::Connection& connection, std::string_view except_id);

// Stores a new Checking visit, stamped now, and copies a weight or height above 0 to the patient.
// Refuses (ActiveSessionError) while another visit is Checking. The connection form runs inside
// the caller's write transaction (db::Transaction); the pool form is its own transaction.
void insert_visit(db::Connection& connection, const VisitCreateOrUpdate& data);
void insert_visit(db::Pool& pool, const VisitCreateOrUpdate& data);

// Makes the visit Checking whatever its status; refuses while another visit is Checking. One
// transaction. An unknown id changes nothing.
void open_visit(db::Pool& pool, std::string_view id);

// One UPDATE of the visit's status; `status` is one of kChecking, kPaused, kFinished.
void set_visit_status(db::Pool& pool, std::string_view id, std::string_view status);

// Deletes the visit only while it is Checking; its lists go with it.
void delete_checking_visit(db::Pool& pool, std::string_view id);

// ---- reading visits back

// The visit with its patient's identifying fields; db::RowNotFound when no visit has the id.
VisitMini retrieve_visit_mini(db::Pool& pool, std::string_view id);

// The visit as a session, or nothing when no visit has that id.
std::optional<Session> retrieve_session(db::Pool& pool, std::string_view id);
// The Checking visit as a session (the smallest id should two be Checking), or nothing.
std::optional<Session> retrieve_active_session(db::Pool& pool);

std::vector<VisitComplaint> list_visit_complaints(db::Pool& pool, std::string_view visit_id);

// The patient's Finished visits, newest first, each with its diagnoses, medications and papers.
std::vector<Visit> list_finished_visits(db::Pool& pool, std::string_view patient_id);

// The visits of one status, with their patient's fields, ordered by datetime. With a range, only
// those whose datetime lies in it, both ends included; a null end matches nothing.
std::vector<VisitMini> list_visits_by_status(db::Pool& pool, std::string_view status,
                                             const std::optional<FromTo>& range, SortDirection direction);

// One page of every visit in `duration` (both ends included) whose patient's name contains
// `search` (SQL LIKE), oldest first; 20 a page, page 1 first, a page below 1 reads as 1.
PaginatedResponse<Visit> list_visits_page(db::Pool& pool, std::int32_t page, std::string_view search,
                                          const FromTo& duration);

// ---- single values

// The columns that the value commands write.
enum class VisitField {
  Price,
  Spo2,
  HeartRate,
  Temperature,
  BloodSugar,
  BloodPressureSystolic,
  BloodPressureDiastolic,
  Weight,
  Height,
  LeVaNumerator,
  LeVaDenominator,
  ReVaNumerator,
  ReVaDenominator,
  LeIop,
  ReIop,
  EyesightNote,
  Report,
  PresentIllHistory,
  ExaminationNote,
  ReturnDate,
  DiagnosesNote,
  PrescriptionNote,
};

std::string_view visit_field_column(VisitField field);

// One UPDATE of one column of the visit; an unknown id changes nothing.
void set_visit_value(db::Pool& pool, std::string_view id, VisitField field, const db::Value& value);

// ---- lists, each replaced whole in one transaction: on any failure the old list stays

enum class SignKind { Positive, Negative };

void replace_visit_medications(db::Pool& pool, std::string_view id, const std::vector<PrescriptionItem>& items);
void replace_visit_symptoms(db::Pool& pool, std::string_view id, const std::vector<std::string>& symptom_ids);
void replace_visit_diagnoses(db::Pool& pool, std::string_view id, const std::vector<std::string>& names);
void set_visit_signs(db::Pool& pool, std::string_view id, const std::vector<std::string>& names, SignKind kind);
void replace_visit_complaints(db::Pool& pool, std::string_view id, const std::vector<VisitComplaint>& complaints);
// The tests and the tests note together.
void replace_visit_tests(db::Pool& pool, std::string_view id, const std::vector<std::string>& names,
                         std::string_view note);

// ---- statistics and finance

// Per day, the visits (any status) whose patient is "Male" and "Female".
std::vector<DailyVisit> count_daily_visits(db::Pool& pool, const std::vector<DayRange>& days);

// How often each test was requested in visits of the range, most requested first.
std::vector<Common> count_requested_tests(db::Pool& pool, const FromTo& duration);

std::vector<FinanceResponse> answer_finance_queries(db::Pool& pool, const std::vector<FinanceQuery>& queries);

// The sum of the prices and the number of the visits whose datetime is between ?1 and ?2, added
// up from the day totals: exact when both ends begin with a day ("dddd-dd-dd") and the day totals
// hold no visit under the day ''.
extern const std::string kVisitTotalsByDay;

// The requested tests of the visits whose datetime is between ?1 and ?2 (name, count), added up
// from the day counts of the tests, under the same conditions.
extern const std::string kRequestedTestsByDay;

// The change of `amount` against the comparison period's income `compared`, in percent, divided
// by the smaller of the two: nothing when the comparison's visit income is 0 or the ratio is not
// finite.
std::optional<double> finance_increase(std::int64_t amount, std::int64_t compared, std::int64_t compared_visits);

}  // namespace quillon
