#pragma once

#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon {

// A saved prescription; each line's id is its row in premade_prescriptions__medications.
struct PremadePrescription {
  std::string id;
  std::string name;
  std::vector<PrescriptionItem> medications;
};
QUILLON_RECORD(PremadePrescription, id, name, medications)

struct PremadePrescriptionCreateOrUpdate {
  std::string id;
  std::string name;
  std::vector<PrescriptionItem> medications;
};
QUILLON_RECORD(PremadePrescriptionCreateOrUpdate, id, name, medications)

// A prescription's own columns; its lines are read as PrescriptionItem rows.
struct PremadePrescriptionRow {
  std::string id;
  std::string name;
};
QUILLON_RECORD(PremadePrescriptionRow, id, name)

}  // namespace quillon
