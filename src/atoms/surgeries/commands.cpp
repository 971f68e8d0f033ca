/*
 * Serves the surgeries catalog through the shared catalog services, using the pool from the
 * application state. The models argument of surgeries_list is passed where list_page takes its
 * search text. Creation and renaming get their catalog from the type of data.
 */
#include "atoms/surgeries/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Surgery> surgeries_list(AppHandle& app, std::string models, std::int32_t page) {
  return catalogs::list_page<SurgeriesCatalog>(*app.state().pool, models, page);
}

std::vector<SurgeryMini> surgeries_list_all(AppHandle& app) {
  return catalogs::list_all<SurgeriesCatalog>(*app.state().pool);
}

void surgeries_create(AppHandle& app, SurgeryCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void surgeries_update(AppHandle& app, SurgeryCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void surgeries_delete(AppHandle& app, std::string id) {
  catalogs::remove<SurgeriesCatalog>(*app.state().pool, id);
}

}  // namespace quillon
