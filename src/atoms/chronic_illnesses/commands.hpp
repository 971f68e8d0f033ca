/*
 * Declares the commands that list and edit the chronic illness catalog; AppHandle is only
 * forward-declared, which is enough for signatures that take it by reference.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/chronic_illnesses/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<ChronicIllness> chronic_illnesses_list(AppHandle& app, std::string search,
                                                         std::int32_t page);
std::vector<ChronicIllnessMini> chronic_illnesses_list_all(AppHandle& app);
// The id in data is stored only when no row has this exact name; otherwise the existing rows come
// back under their own ids.
void chronic_illnesses_create(AppHandle& app, ChronicIllnessCreateOrUpdate data);
void chronic_illnesses_update(AppHandle& app, ChronicIllnessCreateOrUpdate data);
void chronic_illnesses_delete(AppHandle& app, std::string id);

}  // namespace quillon
