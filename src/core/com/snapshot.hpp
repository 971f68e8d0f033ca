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

// The visit under examination (status Checking) in the short form, or nothing.
std::optional<VisitMini> retrieve_checking_visit_mini(db::Pool& pool);

// The paused visits, oldest first.
std::vector<VisitMini> list_paused_visit_minis(db::Pool& pool);

}  // namespace quillon
