#pragma once

#include <cstdint>
#include <string>

#include "utils/records/records.hpp"

namespace quillon {

// A dosage frequency; premade_prescriptions_mentions counts the premade prescription lines whose
// frequency text is its name.
struct Frequency {
  std::string id;
  std::string name;
  std::string shortcut;  // may be ""
  std::int32_t premade_prescriptions_mentions = 0;
};
QUILLON_RECORD(Frequency, id, name, shortcut, premade_prescriptions_mentions)

// The argument of the create and update commands; a list of them seeds the catalog.
struct FrequencyCreateOrUpdate {
  std::string id;
  std::string name;
  std::string shortcut;
};
QUILLON_RECORD(FrequencyCreateOrUpdate, id, name, shortcut)

}  // namespace quillon
