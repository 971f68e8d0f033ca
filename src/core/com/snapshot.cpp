#include "core/com/snapshot.hpp"

#include "atoms/catalogs/services.hpp"
#include "atoms/settings/services.hpp"
#include "core/state/app_state.hpp"
#include "platform/identity.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

constexpr const char* kVisitMiniSelect =
    R"(SELECT v.id, v.patient_id, v.status, v.price, v.datetime, p.full_name AS 'patient_full_name', )"
    R"(p.birth_date AS 'patient_birth_date', p.gender AS 'patient_gender', )"
    R"(p.phone_number AS 'patient_phone_number' FROM "visits" AS v LEFT JOIN "patients" AS p ON p.id = v.patient_id )";

VisitMini read_visit_mini(db::Statement& statement) { return records::read_row<VisitMini>(statement.raw()); }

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

std::optional<VisitMini> retrieve_checking_visit_mini(db::Pool& pool) {
  return db::fetch_optional(pool, std::string(kVisitMiniSelect) + "WHERE v.status = 'Checking' GROUP BY v.id;", {},
                            read_visit_mini);
}

std::vector<VisitMini> list_paused_visit_minis(db::Pool& pool) {
  return db::fetch_all(pool, std::string(kVisitMiniSelect) + R"(WHERE v.status = ? GROUP BY v.id ORDER BY v.datetime ASC;)",
                       {"Paused"}, read_visit_mini);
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
  snapshot.paused_visits = list_paused_visit_minis(pool);
  snapshot.active_session = retrieve_checking_visit_mini(pool);
  snapshot.chronic_illnesses = names_of(catalogs::list_all_chronic_illnesses(pool));
  snapshot.tests = names_of(catalogs::list_all_tests(pool));
  snapshot.allergies = names_of(catalogs::list_all_allergies(pool));
  snapshot.surgeries = names_of(catalogs::list_all_surgeries(pool));
  snapshot.drugs = names_of(catalogs::list_all_drugs(pool));
  return snapshot;
}

}  // namespace quillon
