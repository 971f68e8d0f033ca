#include "core/init/init.hpp"

#include "atoms/base/backup_services.hpp"
#include "atoms/papers/services.hpp"
#include "atoms/settings/services.hpp"
#include "atoms/systems/seed.hpp"
#include "core/com/link_loop.hpp"
#include "core/com/server/main.hpp"
#include "core/state/app_state.hpp"
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/log.hpp"
#include "utils/tasks.hpp"

namespace quillon {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::core::init";

}  // namespace

void init_app(AppHandle& app, std::string clinic_account_id) {
  const AppPaths paths = ensure_app_folders();
  // Before the database opens, so that a restored database is the one in use.
  apply_staged_restore(paths);
  empty_temp_folder(paths);
  auto pool = init_database(paths.database_file_path, platform::show_database_error_dialog);
  app.manage(AppState{std::move(pool), std::move(clinic_account_id)});
  // What a kill cut short between moving files in and recording them; before anything can write.
  try {
    remove_unrecorded_incoming_papers(*app.state().pool, paths.assets_papers_path);
    remove_template_copy_leftovers(paths.assets_dir_path);
  } catch (const std::exception& failure) {
    logging::warn(kLogTarget, "what an interrupted store of papers or template left was not looked for: {}",
                  failure.what());
  }
  try {
    seed_review_of_systems_when_empty(app);
  } catch (const std::exception& failure) {
    // A database the migrations left unusable has been reported already; the program still starts.
    logging::error(kLogTarget, "the review of systems was not seeded: {}", failure.what());
  }

  // After AppState is placed, so that the link loop and the LAN server find it.
  app.keep_running(start_secretary_link(app));
  // A port already taken leaves the program without the LAN server, and nothing else.
  if (auto server = start_lan_server(app)) app.keep_running(std::move(server));
}

void finish_start_in_background(const std::filesystem::path& app_dir) {
  spawn_task([app_dir] { make_tree_private(app_dir); });
  // A stop removes what it cut short; a crash or a kill leaves it for this start.
  spawn_task([] {
    try {
      remove_backup_leftovers(get_app_paths(), platform::desktop_dir());
    } catch (const std::exception& failure) {
      logging::warn(kLogTarget, "what an interrupted backup left was not looked for: {}", failure.what());
    }
  });
}

}  // namespace quillon
