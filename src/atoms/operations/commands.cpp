/*
 * Operation commands are thin forwards: each takes the pool from the app state and passes its
 * arguments unchanged to the operation services, where the sort text and dates are checked. Errors
 * thrown there pass through.
 */
#include "atoms/operations/commands.hpp"

#include "atoms/operations/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<OperationMini> operations_list(AppHandle& app, std::int32_t page, std::string status,
                                                 std::string sort_by, std::string search, FromTo duration) {
  // The service's last parameter, the command name quoted in argument errors, is left to its
  // default here and in the postpone command.
  return list_operations(*app.state().pool, page, status, sort_by, search, duration);
}

std::optional<OperationFull> operations_find_one(AppHandle& app, std::string id) {
  // An unknown id is an empty optional here, not an error.
  return find_operation(*app.state().pool, id);
}

void operations_create(AppHandle& app, OperationCreateOrUpdate data) { create_operation(*app.state().pool, data); }

void operations_update(AppHandle& app, OperationCreateOrUpdate data) { update_operation(*app.state().pool, data); }

void operations_delete(AppHandle& app, std::string id) { delete_operation(*app.state().pool, id); }

void operations_postpone(AppHandle& app, std::string id, std::string datetime) {
  postpone_operation(*app.state().pool, id, datetime);
}

void operations_set_status(AppHandle& app, std::string id, std::string status) {
  set_operation_status(*app.state().pool, id, status);
}

OperationsStatistics operations_statistics(AppHandle& app) { return fetch_operations_statistics(*app.state().pool); }

}  // namespace quillon
