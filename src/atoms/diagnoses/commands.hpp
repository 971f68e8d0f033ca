/*
 * Declares the commands through which the diagnosis catalog is listed, extended, renamed and
 * pruned.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/diagnoses/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Diagnosis> diagnoses_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<DiagnosisMini> diagnoses_list_all(AppHandle& app);
void diagnoses_create(AppHandle& app, DiagnosisCreateOrUpdate data);
// Finds the entry by data.id and changes its name, even if it is deleted; an unknown id changes
// nothing.
void diagnoses_update(AppHandle& app, DiagnosisCreateOrUpdate data);
void diagnoses_delete(AppHandle& app, std::string id);

}  // namespace quillon
