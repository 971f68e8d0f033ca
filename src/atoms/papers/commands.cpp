/*
 * Each command takes the database pool from the application state and passes its arguments to one
 * service call, so transactions, path checks and failures are handled in the services.
 */
#include "atoms/papers/commands.hpp"

#include "atoms/papers/services.hpp"
#include "core/state/app_state.hpp"

namespace quillon {

std::vector<Paper<>> papers_list(AppHandle& app, std::string patient_id) {
  return list_papers(*app.state().pool, patient_id);
}

void papers_create(AppHandle& app, PaperCreateOrUpdate data) { create_paper_of_asset(*app.state().pool, data); }

void papers_delete(AppHandle& app, std::string id) { delete_paper(*app.state().pool, id); }

void papers_upload(AppHandle& app, PaperCreateOrUpdate data) { upload_paper(*app.state().pool, data); }

}  // namespace quillon
