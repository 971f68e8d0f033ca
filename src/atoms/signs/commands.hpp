/*
 * Declares the calls that list, create, rename and delete signs; AppHandle is only passed by
 * reference, so a forward declaration is enough here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/signs/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Sign> signs_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<SignMini> signs_list_all(AppHandle& app);
void signs_create(AppHandle& app, SignCreateOrUpdate data);
void signs_update(AppHandle& app, SignCreateOrUpdate data);
void signs_delete(AppHandle& app, std::string id);

}  // namespace quillon
