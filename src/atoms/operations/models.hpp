#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/hospitals/models.hpp"
#include "atoms/surgeries/models.hpp"
#include "utils/types.hpp"

// The records of surgical operations. An operation's status is plain text: "Scheduled",
// "Finished" or "Canceled" (one l), held to that set by the operations table alone.
namespace quillon {

// One line of an operations list: the operation with its patient's and catalog names joined in
// (inner joins: an operation without them yields no line).
struct OperationMini {
  std::string id;
  std::string patient_gender;
  std::string patient_name;
  std::string patient_birth_date;
  std::string surgery_name;
  std::string hospital_name;
  std::int32_t price = 0;
  std::int32_t profit = 0;
  std::string datetime;
  std::string assistant;
  std::string anesthetist;
  std::string anesthesia;
  std::string summary;
  std::string status;
};
QUILLON_RECORD(OperationMini, id, patient_gender, patient_name, patient_birth_date, surgery_name, hospital_name,
               price, profit, datetime, assistant, anesthetist, anesthesia, summary, status)

// One stored operation, as its row holds it.
struct Operation {
  std::string id;
  std::string patient_id;
  std::string surgery_id;
  std::string hospital_id;
  std::string assistant;
  std::string anesthetist;
  std::string anesthesia;
  std::string summary;
  std::int32_t price = 0;
  std::int32_t profit = 0;
  std::string datetime;
  std::string created_at;
  std::string status;
};
QUILLON_RECORD(Operation, id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, summary,
               price, profit, datetime, created_at, status)

// What the interface sends to create or change an operation: the surgery and hospital by name
// (found or created in their catalogs). created_at is required but only carried.
struct OperationCreateOrUpdate {
  std::string id;
  std::string patient_id;
  std::string surgery_name;
  std::string hospital_name;
  std::string assistant;
  std::string anesthetist;
  std::string anesthesia;
  std::string summary;
  std::int32_t price = 0;
  std::int32_t profit = 0;
  std::string datetime;
  std::string created_at;
  std::string status;
};
QUILLON_RECORD(OperationCreateOrUpdate, id, patient_id, surgery_name, hospital_name, assistant, anesthetist,
               anesthesia, summary, price, profit, datetime, created_at, status)

struct OperationsStatistics {
  std::vector<Common> most_common_surgeries;  // at most three, highest count first
  std::vector<Common> most_common_hospitals;
};
QUILLON_RECORD(OperationsStatistics, most_common_surgeries, most_common_hospitals)

}  // namespace quillon

// OperationFull carries a Patient, whose header needs OperationMini above.
#include "atoms/patients/models.hpp"

namespace quillon {

// One operation with its patient in full and its surgery and hospital; an absent operation is a
// null reply, never a partial record.
struct OperationFull {
  Operation operation;
  Patient patient;
  SurgeryMini surgery;
  HospitalMini hospital;
};
QUILLON_RECORD(OperationFull, operation, patient, surgery, hospital)

}  // namespace quillon
