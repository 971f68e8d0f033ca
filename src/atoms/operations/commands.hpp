/*
 * Declares the commands for listing, reading, changing and counting operations.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "atoms/operations/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// The only accepted sort text is "datetime ASC". An empty search applies no filter, and neither
// does a duration with just one end.
PaginatedResponse<OperationMini> operations_list(AppHandle& app, std::int32_t page, std::string status,
                                                 std::string sort_by, std::string search, FromTo duration);
std::optional<OperationFull> operations_find_one(AppHandle& app, std::string id);
void operations_create(AppHandle& app, OperationCreateOrUpdate data);
void operations_update(AppHandle& app, OperationCreateOrUpdate data);
void operations_delete(AppHandle& app, std::string id);
// Accepts an RFC 3339 date-time or a plain date; other text is refused before anything is written.
void operations_postpone(AppHandle& app, std::string id, std::string datetime);
void operations_set_status(AppHandle& app, std::string id, std::string status);
OperationsStatistics operations_statistics(AppHandle& app);

}  // namespace quillon
