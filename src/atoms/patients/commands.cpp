/*
 * Each command passes its arguments to a service on the shared pool; patients_create alone
 * branches, since it can also open a visit for the new patient and push it to the session.
 */
#include "atoms/patients/commands.hpp"

#include "atoms/patients/services.hpp"
#include "atoms/settings/services.hpp"
#include "core/com/fns.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

PaginatedResponse<PatientMini> patients_list(AppHandle& app, std::int32_t page, std::string search,
                                             std::string sort_by) {
  return list_patients(*app.state().pool, page, search, sort_by);
}

Patient patients_retrieve(AppHandle& app, std::string id) { return retrieve_patient(*app.state().pool, id); }

void patients_create(AppHandle& app, PatientCreateOrUpdate data, bool open_session) {
  db::Pool& pool = *app.state().pool;
  if (!open_session) {
    create_patient(pool, data);
    return;
  }
  const std::string visit_id = create_patient_with_visit(pool, data, fetch_settings(pool).default_visit_price);
  // The patient and the visit are already committed here, so a failure in the push does not undo
  // them.
  push_session_state(app, visit_id);
}

void patients_update(AppHandle& app, PatientCreateOrUpdate data) { update_patient(*app.state().pool, data); }

void patients_delete(AppHandle& app, std::string id) { delete_patient(*app.state().pool, id); }

PatientsStatistics patients_statistics(AppHandle& app) { return fetch_patients_statistics(*app.state().pool); }

}  // namespace quillon
