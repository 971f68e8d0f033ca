#pragma once

#include <string>
#include <vector>

#include "atoms/symptoms/models.hpp"

// The review of systems: body systems with their symptoms, switched on and off in the settings.
namespace quillon {

struct System {
  std::string id;
  std::string name;
  bool is_active = true;
  std::vector<Symptom> symptoms;
};
QUILLON_RECORD(System, id, name, is_active, symptoms)

// One element of the seeding argument: the symptoms are labels, stored in this order.
struct SystemCreateOrUpdate {
  std::string id;
  std::string name;
  std::vector<std::string> symptoms;
};
QUILLON_RECORD(SystemCreateOrUpdate, id, name, symptoms)

// A systems row; the listing adds the system's Symptom rows.
struct SystemRow {
  std::string id;
  std::string name;
  bool is_active = true;
};
QUILLON_RECORD(SystemRow, id, name, is_active)

}  // namespace quillon
