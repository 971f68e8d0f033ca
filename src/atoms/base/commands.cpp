#include "atoms/base/commands.hpp"

#include "atoms/base/services.hpp"
#include "core/state/app_state.hpp"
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

}  // namespace quillon
