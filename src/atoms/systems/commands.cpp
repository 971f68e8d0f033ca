/*
 * Connects the review of systems to its services through the application state's pool: listing
 * with symptoms, switching one system, and seeding, which skips names already stored.
 */
#include "atoms/systems/commands.hpp"

#include "atoms/systems/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

std::vector<System> systems_list(AppHandle& app) {
  return list_systems_with_symptoms(*app.state().pool);
}

void systems_set_system_is_active(AppHandle& app, std::string id, bool is_active) {
  set_system_is_active(*app.state().pool, id, is_active);
}

void systems_seed_systems(AppHandle& app, std::vector<SystemCreateOrUpdate> data) {
  seed_systems(*app.state().pool, data);
}

}  // namespace quillon
