/*
 * Passes a symptom's new switch state to set_symptom_is_active with the application state's pool.
 */
#include "atoms/symptoms/commands.hpp"

#include "atoms/symptoms/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

void symptoms_set_symptom_is_active(AppHandle& app, std::string id, bool is_active) {
  set_symptom_is_active(*app.state().pool, id, is_active);
}

}  // namespace quillon
