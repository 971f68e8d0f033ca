/*
 * Medication commands turn the interface's texts into service calls on the app's pool. Lists
 * translate the sort text into an order first, so an unknown one fails before the pool is used.
 * Creating and updating demand a name, then go straight to the generic catalog services with the
 * medications table; the lists and statistics use the medication services.
 */
#include "atoms/medications/commands.hpp"

#include "atoms/catalogs/services.hpp"
#include "atoms/medications/services.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

// Applies to both creating and renaming, so neither can store a name that is empty once trimmed.
void require_name(const MedicationCreateOrUpdate& data) {
  if (is_blank(data.name)) throw Error("A medication needs a name");
}

}  // namespace

PaginatedResponse<Medication> medications_list(AppHandle& app, std::int32_t page, std::string search,
                                               std::string sort_by) {
  const auto order = medications_order(sort_by);
  return list_medications(*app.state().pool, page, search, order);
}

std::vector<Medication> medications_list_all(AppHandle& app, std::string sort_by) {
  const auto order = medications_order(sort_by);
  return list_all_medications(*app.state().pool, order);
}

void medications_create(AppHandle& app, MedicationCreateOrUpdate data) {
  require_name(data);
  catalogs::create_entry(*app.state().pool, Table::Medications, data.id, data.name);
}

void medications_update(AppHandle& app, MedicationCreateOrUpdate data) {
  require_name(data);
  catalogs::rename_entry(*app.state().pool, Table::Medications, data.id, data.name);
}

void medications_delete(AppHandle& app, std::string id) {
  catalogs::delete_entry(*app.state().pool, Table::Medications, id);
}

MedicationsStatistics medications_statistics(AppHandle& app) {
  return fetch_medications_statistics(*app.state().pool);
}

}  // namespace quillon
