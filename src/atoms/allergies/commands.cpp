/*
 * Carries out the allergy commands by handing each call to the shared catalog services with the
 * application's database pool, adding no checks of its own.
 */
#include "atoms/allergies/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Allergy> allergies_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<AllergiesCatalog>(*app.state().pool, search, page);
}

std::vector<AllergyMini> allergies_list_all(AppHandle& app) {
  return catalogs::list_all<AllergiesCatalog>(*app.state().pool);
}

// The type of data, built on AllergiesCatalog, selects the catalog here, so no template argument
// is named.
void allergies_create(AppHandle& app, AllergyCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void allergies_update(AppHandle& app, AllergyCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void allergies_delete(AppHandle& app, std::string id) {
  catalogs::remove<AllergiesCatalog>(*app.state().pool, id);
}

}  // namespace quillon
