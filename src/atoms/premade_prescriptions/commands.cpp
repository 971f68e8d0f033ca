/*
 * Serves the premade-prescription commands: each one passes the pool from the app state to a
 * service, and create and update check the names first, so data with a blank name is refused
 * before it reaches the database.
 */
#include "atoms/premade_prescriptions/commands.hpp"

#include <fmt/format.h>

#include "atoms/premade_prescriptions/services.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

// The title, and every line's medication name: a line without one would add a nameless
// medication to the catalog.
void require_names(const PremadePrescriptionCreateOrUpdate& data) {
  if (is_blank(data.name)) throw Error("A premade prescription needs a name");
  for (std::size_t line = 0; line < data.medications.size(); ++line) {
    if (is_blank(data.medications[line].name)) {
      throw Error(fmt::format("Line {} of the premade prescription needs a medication name", line + 1));
    }
  }
}

}  // namespace

std::vector<PremadePrescription> premade_prescriptions_list(AppHandle& app) {
  return list_premade_prescriptions(*app.state().pool);
}

void premade_prescriptions_create(AppHandle& app, PremadePrescriptionCreateOrUpdate data) {
  require_names(data);
  create_premade_prescription(*app.state().pool, data);
}

void premade_prescriptions_update(AppHandle& app, PremadePrescriptionCreateOrUpdate data) {
  require_names(data);
  update_premade_prescription(*app.state().pool, data);
}

void premade_prescriptions_delete(AppHandle& app, std::string id) {
  delete_premade_prescription(*app.state().pool, id);
}

}  // namespace quillon
