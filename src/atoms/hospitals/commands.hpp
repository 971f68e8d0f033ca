/*
 * Declares the hospital commands, which take the app handle by reference and their other arguments
 * by value; a forward declaration of AppHandle is enough for these signatures.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/hospitals/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Hospital> hospitals_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<HospitalMini> hospitals_list_all(AppHandle& app);
void hospitals_create(AppHandle& app, HospitalCreateOrUpdate data);
void hospitals_update(AppHandle& app, HospitalCreateOrUpdate data);
void hospitals_delete(AppHandle& app, std::string id);

}  // namespace quillon
