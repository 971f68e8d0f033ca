/*
 * Forwards the diagnosis commands to the shared catalog engine, where the DiagnosesCatalog tag
 * fixes the table and the way uses are counted.
 */
#include "atoms/diagnoses/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

// The reported page size is fixed, so a search with 3 matches still answers page_size 20 beside
// total_items 3.
PaginatedResponse<Diagnosis> diagnoses_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<DiagnosesCatalog>(*app.state().pool, search, page);
}

std::vector<DiagnosisMini> diagnoses_list_all(AppHandle& app) {
  return catalogs::list_all<DiagnosesCatalog>(*app.state().pool);
}

void diagnoses_create(AppHandle& app, DiagnosisCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void diagnoses_update(AppHandle& app, DiagnosisCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

// An id alone does not tell the catalog, so the tag is spelled out here; create and rename deduce
// it from data's type.
void diagnoses_delete(AppHandle& app, std::string id) {
  catalogs::remove<DiagnosesCatalog>(*app.state().pool, id);
}

}  // namespace quillon
