#pragma once

#include <string>
#include <vector>

#include "atoms/premade_prescriptions/models.hpp"

namespace quillon {

class AppHandle;

// Every premade prescription with its lines, ordered by name.
std::vector<PremadePrescription> premade_prescriptions_list(AppHandle& app);
// Inserts the prescription and its lines, the medications found or created by name.
void premade_prescriptions_create(AppHandle& app, PremadePrescriptionCreateOrUpdate data);
// Renames the prescription and replaces all its lines.
void premade_prescriptions_update(AppHandle& app, PremadePrescriptionCreateOrUpdate data);
void premade_prescriptions_delete(AppHandle& app, std::string id);

}  // namespace quillon
