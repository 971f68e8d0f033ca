/*
 * Passes the chronic illness commands to the shared catalog engine with the pool from the app's
 * state; the ChronicIllnessesCatalog tag selects the table and the links that count as uses.
 */
#include "atoms/chronic_illnesses/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

// A page below 1 reads from the first row, yet the reply repeats the number as given: page 0
// returns the first 20 rows marked as page 0.
PaginatedResponse<ChronicIllness> chronic_illnesses_list(AppHandle& app, std::string search,
                                                         std::int32_t page) {
  return catalogs::list_page<ChronicIllnessesCatalog>(*app.state().pool, search, page);
}

std::vector<ChronicIllnessMini> chronic_illnesses_list_all(AppHandle& app) {
  return catalogs::list_all<ChronicIllnessesCatalog>(*app.state().pool);
}

void chronic_illnesses_create(AppHandle& app, ChronicIllnessCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void chronic_illnesses_update(AppHandle& app, ChronicIllnessCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void chronic_illnesses_delete(AppHandle& app, std::string id) {
  catalogs::remove<ChronicIllnessesCatalog>(*app.state().pool, id);
}

}  // namespace quillon
