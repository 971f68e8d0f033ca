#pragma once

#include <string>

#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {

// The stored state of the link to the secretary station (config "conn_status"); a missing or
// unknown text reads as Disconnected.
ConnStatusEnum get_conn_status(db::Pool& pool);

// The secretary station's address as stored (config "secretary_ip"), or the empty text when
// none was ever stored.
std::string get_secretary_ip(db::Pool& pool);

// The "datetime" text of the earliest visit as stored, or the empty text without visits.
std::string fetch_oldest_visit_datetime(db::Pool& pool);

}  // namespace quillon
