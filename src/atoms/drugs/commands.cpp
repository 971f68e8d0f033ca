/*
 * Hands the drug commands to the shared catalog engine under the DrugsCatalog tag, with the full
 * list taking the engine's direct-to-JSON path instead of building records.
 */
#include "atoms/drugs/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

// The search text works as a LIKE pattern, so a typed "_" stands for any one character and
// surrounding spaces count.
PaginatedResponse<Drug> drugs_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<DrugsCatalog>(*app.state().pool, search, page);
}

records::JsonList<DrugMini> drugs_list_all(AppHandle& app) {
  // The whole catalog (100,000 drugs and more): rows go straight into the reply's text.
  return catalogs::list_all_json<DrugsCatalog>(*app.state().pool);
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
