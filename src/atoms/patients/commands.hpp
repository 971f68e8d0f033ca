/*
 * Declares the patient commands, which reach the database through the AppHandle.
 */
#pragma once

#include <cstdint>
#include <string>

#include "atoms/patients/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<PatientMini> patients_list(AppHandle& app, std::int32_t page, std::string search,
                                             std::string sort_by);
Patient patients_retrieve(AppHandle& app, std::string id);
// With open_session a first visit is stored together with the patient, and the session state is
// pushed once both are committed.
void patients_create(AppHandle& app, PatientCreateOrUpdate data, bool open_session);
void patients_update(AppHandle& app, PatientCreateOrUpdate data);
void patients_delete(AppHandle& app, std::string id);
PatientsStatistics patients_statistics(AppHandle& app);

}  // namespace quillon
