#pragma once

#include <string_view>
#include <vector>

#include "atoms/systems/models.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

// Every system with all of its symptoms, switched on or off, each in the order it was stored:
// the seed fixes the order that the screens show.
std::vector<System> list_systems_with_symptoms(db::Pool& pool);
std::vector<System> list_systems_with_symptoms(db::Connection& connection);

// Writes the name of each system and the label of each of its symptoms, found by id; switches,
// ids and order stay, so visits keep the symptoms they ticked.
void rename_systems_and_symptoms(db::Connection& connection, const std::vector<System>& systems);

// Switches a system on or off; its symptoms keep their own switches. An unknown id changes nothing.
void set_system_is_active(db::Pool& pool, std::string_view id, bool is_active);

// Adds each system of `data` whose name no stored system has (exact comparison), switched on,
// with its labels as new symptoms in their order; a system whose name is stored is skipped with
// its labels, so seeding the same list twice adds nothing. All or nothing: one transaction.
void seed_systems(db::Pool& pool, const std::vector<SystemCreateOrUpdate>& data);

}  // namespace quillon
