/*
 * Binds the complaint commands to the shared catalog engine, giving it the pool from the app's
 * state and letting the ComplaintsCatalog tag choose the table.
 */
#include "atoms/complaints/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

// A visit that links one complaint twice adds 1 to its count, and a link whose visit row no longer
// exists adds 0.
PaginatedResponse<Complaint> complaints_list(AppHandle& app, std::string search,
                                             std::int32_t page) {
  return catalogs::list_page<ComplaintsCatalog>(*app.state().pool, search, page);
}

std::vector<ComplaintMini> complaints_list_all(AppHandle& app) {
  return catalogs::list_all<ComplaintsCatalog>(*app.state().pool);
}

void complaints_create(AppHandle& app, ComplaintCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void complaints_update(AppHandle& app, ComplaintCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void complaints_delete(AppHandle& app, std::string id) {
  catalogs::remove<ComplaintsCatalog>(*app.state().pool, id);
}

}  // namespace quillon
