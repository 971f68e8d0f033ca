/*
 * Declares the calls that list, switch and seed body systems; listed systems carry their symptoms
 * with them.
 */
#pragma once

#include <string>
#include <vector>

#include "atoms/systems/models.hpp"

namespace quillon {

class AppHandle;

std::vector<System> systems_list(AppHandle& app);
void systems_set_system_is_active(AppHandle& app, std::string id, bool is_active);
void systems_seed_systems(AppHandle& app, std::vector<SystemCreateOrUpdate> data);

}  // namespace quillon
