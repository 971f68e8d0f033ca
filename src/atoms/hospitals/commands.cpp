/*
 * Each hospital command takes the shared pool from the app state and hands its arguments to the
 * generic catalog services. HospitalsCatalog picks the catalog, as a template argument or through
 * the record's own type. Nothing is checked or caught at this level.
 */
#include "atoms/hospitals/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Hospital> hospitals_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<HospitalsCatalog>(*app.state().pool, search, page);
}

std::vector<HospitalMini> hospitals_list_all(AppHandle& app) {
  return catalogs::list_all<HospitalsCatalog>(*app.state().pool);
}

void hospitals_create(AppHandle& app, HospitalCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void hospitals_update(AppHandle& app, HospitalCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void hospitals_delete(AppHandle& app, std::string id) {
  catalogs::remove<HospitalsCatalog>(*app.state().pool, id);
}

}  // namespace quillon
