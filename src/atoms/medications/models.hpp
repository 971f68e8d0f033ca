#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon {

// One entry of the medication catalog; mentions counts the visit prescription lines naming it.
struct Medication {
  std::string id;
  std::string name;
  std::int32_t mentions = 0;
};
QUILLON_RECORD(Medication, id, name, mentions)

struct MedicationCreateOrUpdate {
  std::string id;
  std::string name;
};
QUILLON_RECORD(MedicationCreateOrUpdate, id, name)

struct MedicationsStatistics {
  std::int32_t medications_count = 0;  // not deleted
  std::int32_t premade_prescriptions_count = 0;
  std::vector<Common> most_common;  // at most three, most prescribed first
};
QUILLON_RECORD(MedicationsStatistics, medications_count, premade_prescriptions_count, most_common)

}  // namespace quillon
