/*
 * Reads this station's settings, visits, catalogues and, on request, patients from the database
 * and packs them into one value for the secretary station. gather_station_snapshot runs its
 * queries one after another on the app's pool, so a failed read that throws leaves no partial
 * snapshot behind. The catalogue rows are cut down to bare names on the way. The patient list can
 * also be read alone through list_station_patients.
 */
#include "core/com/snapshot.hpp"

#include "atoms/catalogs/services.hpp"
#include "atoms/settings/services.hpp"
#include "atoms/visits/services.hpp"
#include "core/state/app_state.hpp"
#include "platform/identity.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

// Works for any row type with a `name` member. Order and duplicates are kept, and an empty list
// gives an empty list.
template <class Mini>
std::vector<std::string> names_of(const std::vector<Mini>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

}  // namespace

std::vector<StationPatient> list_station_patients(db::Pool& pool) {
  return db::fetch_all(pool, R"(SELECT * FROM "patients";)", {},
                       [](db::Statement& statement) { return records::read_row<StationPatient>(statement.raw()); });
}

StationSnapshot gather_station_snapshot(AppHandle& app, bool with_patients) {
  db::Pool& pool = *app.state().pool;
  StationSnapshot snapshot;
  snapshot.version = std::string(platform::kProductVersion);
  snapshot.patient_fields = fetch_settings(pool).patient_fields;
  const auto rx_settings = fetch_rx_settings(pool);
  snapshot.config = {rx_settings.prefix, rx_settings.doctor_name};
  snapshot.ip = get_local_ip_text();
  if (with_patients) snapshot.patients = list_station_patients(pool);
  snapshot.paused_visits = list_visits_by_status(pool, kPaused, std::nullopt, SortDirection::Ascending);
  // Every write refuses a second Checking visit, so the list holds one visit at the most.
  auto checking = list_visits_by_status(pool, kChecking, std::nullopt, SortDirection::Ascending);
  // With no Checking visit `active_session` keeps its initial value; front() on an empty list
  // would be undefined.
  if (!checking.empty()) snapshot.active_session = std::move(checking.front());
  snapshot.chronic_illnesses = names_of(catalogs::list_all_chronic_illnesses(pool));
  snapshot.tests = names_of(catalogs::list_all_tests(pool));
  snapshot.allergies = names_of(catalogs::list_all_allergies(pool));
  snapshot.surgeries = names_of(catalogs::list_all_surgeries(pool));
  snapshot.drugs = names_of(catalogs::list_all_drugs(pool));
  return snapshot;
}

}  // namespace quillon
