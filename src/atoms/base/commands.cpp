/*
 * Carries out the interface's commands by handing the application's database pool to the service
 * functions. Backup and restore hold an exit guard for as long as they run, and a failure leaves a
 * command as an exception.
 */
#include "atoms/base/commands.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "atoms/base/backup_services.hpp"
#include "atoms/base/services.hpp"
#include "atoms/medications/services.hpp"
#include "core/state/app_state.hpp"
#include "platform/paths.hpp"
#include "utils/exit_guard.hpp"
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
  // The doctor saw it start: closing the window lets it finish.
  ExitGuard::Work finishing;
  create_backup_archive(*app.state().pool, get_app_paths(), platform::desktop_dir());
}

void restore_backup(AppHandle& app, std::string file_path) {
  ExitGuard::Work finishing;
  restore_backup_archive(*app.state().pool, get_app_paths(), file_path);
}

void upload_data(AppHandle& app, std::string file_path, std::string data_type) {
  std::error_code error;
  std::ifstream file;
  // On Linux a folder can open as a stream and fail only once it is read, so the path is tested
  // first. With the error_code overload a missing path gives false instead of throwing, and the
  // stream stays closed for the one error below.
  if (std::filesystem::is_regular_file(file_path, error)) file.open(file_path, std::ios::binary);
  if (!file.is_open()) throw Error(fmt::format("The file \"{}\" could not be opened for reading", file_path));
  // The one kind there is; another is refused rather than answered as if imported.
  if (data_type != "Medications") {
    throw Error(fmt::format("Unknown data type \"{}\": only \"Medications\" can be imported", data_type));
  }
  import_medications(*app.state().pool, file);
}

}  // namespace quillon
