#include "core/init/init.hpp"

#include "core/state/app_state.hpp"
#include "platform/dialogs.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"

namespace quillon {

void init_app(AppHandle& app) {
  const AppPaths paths = ensure_app_folders();
  // Before the database opens, so that a restored database is the one in use.
  apply_staged_restore(paths);
  auto pool = init_database(paths.database_file_path, platform::show_database_error_dialog);
  app.manage(AppState{std::move(pool)});

  // The secretary link task and the LAN server start here, after AppState is placed, so that
  // both find it.
}

}  // namespace quillon
