#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/patients/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {

// The rows of a patients page.
inline constexpr std::int32_t kPatientsPageSize = 20;

// The whole patient: its row, the names of its four medical-history lists and its operations,
// newest first. An id of no patient gives a record of empty texts, zeros and empty lists.
Patient retrieve_patient(db::Pool& pool, std::string_view id);
Patient retrieve_patient(db::Connection& connection, std::string_view id);

// One page of the patients whose full name, phone number or file code is LIKE '%search%',
// ordered by one of the four accepted sort clauses ("full_name ASC", "full_name DESC",
// "birth_date ASC", "birth_date DESC"); totalItems counts the matching patients. Another sort
// clause is refused (records::ArgumentError naming `command`) before anything is read.
PaginatedResponse<PatientMini> list_patients(db::Pool& pool, std::int32_t page, std::string_view search,
                                             std::string_view sort_by,
                                             std::string_view command = "patients_list");

// Stores a new patient with its four medical-history lists (catalog entries found or created by
// name) and answers its id. The birth date is kept in its normalised form ("" when it does not
// read as a date), created_at as sent or else the current time. The pool form is all or nothing;
// the connection form runs inside the caller's transaction (the booking route opens a visit in
// the same one).
std::string create_patient(db::Pool& pool, const PatientCreateOrUpdate& data);
std::string create_patient(db::Connection& connection, const PatientCreateOrUpdate& data);

// create_patient and a Checking visit of the new patient at `default_price` (none below 0) with
// no measurements, in one transaction; refused with "There is an active session" while another
// visit is Checking, and then nothing is stored. Answers the visit's new id.
std::string create_patient_with_visit(db::Pool& pool, const PatientCreateOrUpdate& data,
                                      std::int32_t default_price);

// Rewrites the patient's columns (all but id and created_at) and its four lists, all or nothing.
void update_patient(db::Pool& pool, const PatientCreateOrUpdate& data);

// Deletes the patient with everything of its own, then the files of its papers (a file already
// missing counts as removed; a file outside the application folder is never touched).
void delete_patient(db::Pool& pool, std::string_view id);

PatientsStatistics fetch_patients_statistics(db::Pool& pool);

// Replace one medical-history list of a patient inside the caller's transaction: the first
// occurrence of each distinct name, in order, each linked to the catalog entry of exactly that
// name (found, deleted ones included, or created).
void set_patient_chronic_illnesses(db::Connection& connection, std::string_view patient_id,
                                   const std::vector<std::string>& names);
void set_patient_allergies(db::Connection& connection, std::string_view patient_id,
                           const std::vector<std::string>& names);
void set_patient_surgeries(db::Connection& connection, std::string_view patient_id,
                           const std::vector<std::string>& names);
void set_patient_drugs(db::Connection& connection, std::string_view patient_id,
                       const std::vector<std::string>& names);

}  // namespace quillon
