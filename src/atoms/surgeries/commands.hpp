/*
 * Declares the calls that list, create, rename and delete surgeries; they reach the database
 * through the AppHandle, whose full definition is not needed for these signatures.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/surgeries/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Surgery> surgeries_list(AppHandle& app, std::string models, std::int32_t page);
std::vector<SurgeryMini> surgeries_list_all(AppHandle& app);
void surgeries_create(AppHandle& app, SurgeryCreateOrUpdate data);
void surgeries_update(AppHandle& app, SurgeryCreateOrUpdate data);
void surgeries_delete(AppHandle& app, std::string id);

}  // namespace quillon
