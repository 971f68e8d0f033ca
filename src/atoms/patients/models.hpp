#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/records/records.hpp"

namespace quillon {

// The patient as the interface (or the secretary station, inside a booking) sends it for
// creating or editing.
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
  double weight = 0.0;
  double height = 0.0;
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

}  // namespace quillon
