#include "atoms/drugs/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Drug> drugs_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<DrugsCatalog>(*app.state().pool, search, page);
}

std::vector<DrugMini> drugs_list_all(AppHandle& app) {
  return catalogs::list_all<DrugsCatalog>(*app.state().pool);
}

void drugs_create(AppHandle& app, DrugCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void drugs_update(AppHandle& app, DrugCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void drugs_delete(AppHandle& app, std::string id) {
  catalogs::remove<DrugsCatalog>(*app.state().pool, id);
}

}  // namespace quillon
