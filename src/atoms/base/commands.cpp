#include "atoms/base/commands.hpp"

#include "atoms/base/backup_services.hpp"
#include "atoms/base/services.hpp"
#include "core/state/app_state.hpp"
#include "platform/paths.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {

AppData app_data(AppHandle& app) {
  db::Pool& pool = *app.state().pool;
  AppData data;
  data.paths = get_app_paths();
  data.local_ip = get_local_ip_text();
  data.conn_status = get_conn_status(pool);
  data.oldest_visit_datetime = fetch_oldest_visit_datetime(pool);
  return data;
}

void export_backup(AppHandle& app) {
  create_backup_archive(*app.state().pool, get_app_paths(), platform::desktop_dir());
}

void restore_backup(AppHandle& app, std::string file_path) {
  restore_backup_archive(*app.state().pool, get_app_paths(), file_path);
}

}  // namespace quillon
