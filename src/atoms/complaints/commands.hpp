/*
 * Declares the complaint catalog's commands, whose arguments and results are the complaint
 * instances of the shared catalog templates.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/complaints/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Complaint> complaints_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<ComplaintMini> complaints_list_all(AppHandle& app);
void complaints_create(AppHandle& app, ComplaintCreateOrUpdate data);
void complaints_update(AppHandle& app, ComplaintCreateOrUpdate data);
// Takes the entry out of the lists but leaves the visits' links to it in place.
void complaints_delete(AppHandle& app, std::string id);

}  // namespace quillon
