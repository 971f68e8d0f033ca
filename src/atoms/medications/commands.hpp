#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/medications/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// One page of live medications whose name contains `search`, ordered by `sort_by`: one of
// "name ASC", "name DESC", "mentions ASC", "mentions DESC"; any other text is refused.
PaginatedResponse<Medication> medications_list(AppHandle& app, std::int32_t page, std::string search,
                                               std::string sort_by);
// Every live medication with its mentions, ordered by `sort_by` (as medications_list).
std::vector<Medication> medications_list_all(AppHandle& app, std::string sort_by);
void medications_create(AppHandle& app, MedicationCreateOrUpdate data);
void medications_update(AppHandle& app, MedicationCreateOrUpdate data);
void medications_delete(AppHandle& app, std::string id);
MedicationsStatistics medications_statistics(AppHandle& app);

}  // namespace quillon
