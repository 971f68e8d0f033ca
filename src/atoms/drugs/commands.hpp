/*
 * Declares the drug catalog's commands; the paged list returns records, while the full list
 * returns JSON text that is already written.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/drugs/models.hpp"
#include "utils/records/json.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Drug> drugs_list(AppHandle& app, std::string search, std::int32_t page);
// Holds the same JSON a vector of DrugMini would give, in name order.
records::JsonList<DrugMini> drugs_list_all(AppHandle& app);
void drugs_create(AppHandle& app, DrugCreateOrUpdate data);
void drugs_update(AppHandle& app, DrugCreateOrUpdate data);
void drugs_delete(AppHandle& app, std::string id);

}  // namespace quillon
