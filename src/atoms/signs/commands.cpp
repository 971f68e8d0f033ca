/*
 * Serves the signs catalog by handing each call to the shared catalog services with the pool from
 * the application state. Listing and deletion name SignsCatalog explicitly, while creation and
 * renaming take the catalog from the type of their data.
 */
#include "atoms/signs/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Sign> signs_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<SignsCatalog>(*app.state().pool, search, page);
}

std::vector<SignMini> signs_list_all(AppHandle& app) {
  return catalogs::list_all<SignsCatalog>(*app.state().pool);
}

void signs_create(AppHandle& app, SignCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void signs_update(AppHandle& app, SignCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void signs_delete(AppHandle& app, std::string id) {
  catalogs::remove<SignsCatalog>(*app.state().pool, id);
}

}  // namespace quillon
