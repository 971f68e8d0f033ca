#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/com/server/models.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

class AppHandle;

// This station as the secretary station needs it, read afresh on every call: the patients only
// when `with_patients` (the pairing exchanges; a ping carries null and never reads the table).
StationSnapshot gather_station_snapshot(AppHandle& app, bool with_patients);

// Every patient in the short form, in the order the database gives them.
std::vector<StationPatient> list_station_patients(db::Pool& pool);

}  // namespace quillon
