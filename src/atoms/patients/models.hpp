#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/records/records.hpp"

// The records of a patient. The enumerated answers (gender, marital status, the yes/no
// questions, feeding and birth methods) are plain text: only the patients table's CHECK
// constraints hold them to their sets.
namespace quillon {

// Completed by atoms/operations/models.hpp, included at the end of this header: an operation's
// full record carries a Patient, so the two headers cannot include each other first.
struct OperationMini;

// The short patient of a list or search page.
struct PatientMini {
  std::string id;
  std::string file_code;
  std::string full_name;
  std::string phone_number;
  std::string birth_date;
  std::string gender;
  std::string address;
  std::string created_at;
};
QUILLON_RECORD(PatientMini, id, file_code, full_name, phone_number, birth_date, gender, address, created_at)

// The full patient, built from a PatientRow and the patient's operations.
struct Patient {
  std::string id;
  std::string file_code;
  std::string full_name;
  std::string birth_date;
  std::string phone_number;
  std::string gender;
  std::string address;
  std::string marital_status;
  std::string job;
  double weight = 0;  // kilograms
  double height = 0;  // centimetres
  std::int32_t number_children = 0;
  std::int32_t number_pregnancies = 0;
  std::int32_t number_miscarriages = 0;
  std::string is_smoker;
  std::string is_alcoholic;
  std::string is_pregnant;
  std::string is_breastfeeding;
  std::string had_ivf;
  std::string had_iui;
  std::string baby_feeding_method;
  std::string baby_birth_method;
  std::string blood_type;
  std::string created_at;
  std::vector<std::string> illnesses_names;
  std::vector<std::string> allergies_names;
  std::vector<std::string> surgeries_names;
  std::vector<std::string> drugs_names;
  std::vector<OperationMini> operations;
};
QUILLON_RECORD(Patient, id, file_code, full_name, birth_date, phone_number, gender, address, marital_status, job,
               weight, height, number_children, number_pregnancies, number_miscarriages, is_smoker, is_alcoholic,
               is_pregnant, is_breastfeeding, had_ivf, had_iui, baby_feeding_method, baby_birth_method, blood_type,
               created_at, illnesses_names, allergies_names, surgeries_names, drugs_names, operations)

// The patient as sent for creating or editing, and inside a booking from the secretary station.
// Allergies come before illnesses here; an absent created_at is stamped by the creating command.
struct PatientCreateOrUpdate {
  std::string id;
  std::string file_code;
  std::string full_name;
  std::string birth_date;
  std::string phone_number;
  std::string gender;
  std::string address;
  std::string marital_status;
  std::string job;
  double weight = 0;
  double height = 0;
  std::int32_t number_children = 0;
  std::int32_t number_pregnancies = 0;
  std::int32_t number_miscarriages = 0;
  std::string is_smoker;
  std::string is_alcoholic;
  std::string is_pregnant;
  std::string is_breastfeeding;
  std::string had_ivf;
  std::string had_iui;
  std::string baby_feeding_method;
  std::string baby_birth_method;
  std::string blood_type;
  std::vector<std::string> allergies_names;
  std::vector<std::string> illnesses_names;
  std::vector<std::string> surgeries_names;
  std::vector<std::string> drugs_names;
  std::optional<std::string> created_at;
};
QUILLON_RECORD(PatientCreateOrUpdate, id, file_code, full_name, birth_date, phone_number, gender, address,
               marital_status, job, weight, height, number_children, number_pregnancies, number_miscarriages,
               is_smoker, is_alcoholic, is_pregnant, is_breastfeeding, had_ivf, had_iui, baby_feeding_method,
               baby_birth_method, blood_type, allergies_names, illnesses_names, surgeries_names, drugs_names,
               created_at)

// Patients registered on one day.
struct DailyPatient {
  std::string date;
  std::int32_t count = 0;
};
QUILLON_RECORD(DailyPatient, date, count)

struct PatientsStatistics {
  std::int32_t all_patients = 0;
  std::int32_t this_month_patients = 0;
  std::vector<DailyPatient> daily_patients;  // oldest day first
};
QUILLON_RECORD(PatientsStatistics, all_patients, this_month_patients, daily_patients)

// The retrieval row of a patient: the name columns are the DISTINCT names of the link tables
// joined with "," (NULL, read as "", when there are none).
struct PatientRow {
  std::string id;
  std::string file_code;
  std::string full_name;
  std::string birth_date;
  std::string phone_number;
  std::string gender;
  std::string address;
  std::string marital_status;
  std::string job;
  double weight = 0;
  double height = 0;
  std::int32_t number_children = 0;
  std::int32_t number_pregnancies = 0;
  std::int32_t number_miscarriages = 0;
  std::string is_smoker;
  std::string is_alcoholic;
  std::string is_pregnant;
  std::string is_breastfeeding;
  std::string had_ivf;
  std::string had_iui;
  std::string baby_feeding_method;
  std::string baby_birth_method;
  std::string blood_type;
  std::string created_at;
  std::string illnesses_names;
  std::string allergies_names;
  std::string surgeries_names;
  std::string drugs_names;
};
QUILLON_RECORD(PatientRow, id, file_code, full_name, birth_date, phone_number, gender, address, marital_status, job,
               weight, height, number_children, number_pregnancies, number_miscarriages, is_smoker, is_alcoholic,
               is_pregnant, is_breastfeeding, had_ivf, had_iui, baby_feeding_method, baby_birth_method, blood_type,
               created_at, illnesses_names, allergies_names, surgeries_names, drugs_names)

}  // namespace quillon

#include "atoms/operations/models.hpp"
