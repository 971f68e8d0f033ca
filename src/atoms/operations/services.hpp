#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atoms/operations/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {

inline constexpr std::int32_t kOperationsPageSize = 20;

// Stores the operation, its surgery and hospital found or created by name, its date normalised
// ("" when it does not read as a date), created now. All or nothing.
void create_operation(db::Pool& pool, const OperationCreateOrUpdate& data);
// Rewrites all but the patient and the creation time; an unknown id changes no operation.
void update_operation(db::Pool& pool, const OperationCreateOrUpdate& data);
void delete_operation(db::Pool& pool, std::string_view id);
void set_operation_status(db::Pool& pool, std::string_view id, std::string_view status);
// Moves the operation to the normalised `datetime`; a text that is no date is refused
// (records::ArgumentError naming `command`) and the operation keeps its date.
void postpone_operation(db::Pool& pool, std::string_view id, std::string_view datetime,
                        std::string_view command = "operations_postpone");

std::optional<OperationFull> find_operation(db::Pool& pool, std::string_view id);

// One page of the operations of `status` whose patient's full name or surgery's name is LIKE
// '%search%', within `duration` when both of its ends are given, ordered by the one accepted sort
// clause "datetime ASC" (another is refused, records::ArgumentError naming `command`).
PaginatedResponse<OperationMini> list_operations(db::Pool& pool, std::int32_t page, std::string_view status,
                                                 std::string_view sort_by, std::string_view search,
                                                 const FromTo& duration,
                                                 std::string_view command = "operations_list");

OperationsStatistics fetch_operations_statistics(db::Pool& pool);

}  // namespace quillon
