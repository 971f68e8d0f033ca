/*
 * Declares the allergy commands, which reach their data through the AppHandle passed to each.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/allergies/models.hpp"
#include "utils/types.hpp"

namespace quillon {

// Used only by reference here, so a forward declaration is enough.
class AppHandle;

PaginatedResponse<Allergy> allergies_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<AllergyMini> allergies_list_all(AppHandle& app);
void allergies_create(AppHandle& app, AllergyCreateOrUpdate data);
void allergies_update(AppHandle& app, AllergyCreateOrUpdate data);
void allergies_delete(AppHandle& app, std::string id);

}  // namespace quillon
