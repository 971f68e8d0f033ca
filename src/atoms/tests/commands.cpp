/*
 * Serves the tests catalog by forwarding to the shared catalog services with the application
 * state's pool. TestsCatalog is given explicitly for listing and deletion; creating and renaming
 * find it through the type of their data argument.
 */
#include "atoms/tests/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<Test> tests_list(AppHandle& app, std::string search, std::int32_t page) {
  return catalogs::list_page<TestsCatalog>(*app.state().pool, search, page);
}

std::vector<TestMini> tests_list_all(AppHandle& app) {
  return catalogs::list_all<TestsCatalog>(*app.state().pool);
}

void tests_create(AppHandle& app, TestCreateOrUpdate data) {
  catalogs::create(*app.state().pool, data);
}

void tests_update(AppHandle& app, TestCreateOrUpdate data) {
  catalogs::rename(*app.state().pool, data);
}

void tests_delete(AppHandle& app, std::string id) {
  catalogs::remove<TestsCatalog>(*app.state().pool, id);
}

}  // namespace quillon
