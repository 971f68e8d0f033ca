#pragma once

#include <string>

#include "utils/records/records.hpp"

namespace quillon {

// One symptom of a body system. Its row's system_id is not read: the query picks the system.
struct Symptom {
  std::string id;
  std::string label;
  bool is_active = true;
};
QUILLON_RECORD(Symptom, id, label, is_active)

}  // namespace quillon
