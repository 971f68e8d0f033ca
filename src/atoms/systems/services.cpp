#include "atoms/systems/services.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "utils/helpers/uuid.hpp"
#include "utils/records/records.hpp"

namespace quillon {
namespace {

template <class Row>
Row read_record(db::Statement& statement) {
  return records::read_row<Row>(statement.raw());
}

}  // namespace

std::vector<System> list_systems_with_symptoms(db::Connection& connection) {
  // rowid order is the order of insertion: nothing deletes these rows.
  const auto rows = db::fetch_all(connection, R"(SELECT * FROM "systems" ORDER BY rowid)", {},
                                  read_record<SystemRow>);
  std::vector<System> systems;
  systems.reserve(rows.size());
  std::unordered_map<std::string, std::size_t> position;
  for (const SystemRow& row : rows) {
    position.emplace(row.id, systems.size());
    systems.push_back(System{row.id, row.name, row.is_active, {}});
  }
  // One pass over the symptoms instead of one query per system.
  db::Statement statement(
      connection, R"(SELECT id, system_id, label, is_active FROM "symptoms" ORDER BY rowid)");
  while (statement.step()) {
    const auto found = position.find(statement.column_text(1));
    if (found == position.end()) continue;
    systems[found->second].symptoms.push_back(records::read_row<Symptom>(statement.raw()));
  }
  return systems;
}

std::vector<System> list_systems_with_symptoms(db::Pool& pool) {
  auto connection = pool.acquire();
  return list_systems_with_symptoms(*connection);
}

void rename_systems_and_symptoms(db::Connection& connection, const std::vector<System>& systems) {
  for (const System& system : systems) {
    db::execute(connection, R"(UPDATE "systems" SET "name" = ? WHERE "id" = ?)", {system.name, system.id});
    for (const Symptom& symptom : system.symptoms) {
      db::execute(connection, R"(UPDATE "symptoms" SET "label" = ? WHERE "id" = ?)", {symptom.label, symptom.id});
    }
  }
}

void set_system_is_active(db::Pool& pool, std::string_view id, bool is_active) {
  db::execute(pool, R"(UPDATE "systems" SET "is_active" = ? WHERE "id" = ?)", {is_active, id});
}

void seed_systems(db::Pool& pool, const std::vector<SystemCreateOrUpdate>& data) {
  auto connection = pool.acquire();
  // The names are read under the write lock, so two seeds running together cannot both add one.
  db::Transaction transaction(*connection);
  std::set<std::string, std::less<>> stored;
  for (const System& system : list_systems_with_symptoms(*connection)) stored.insert(system.name);
  // Items are compared with the systems stored before the call, not with one another.
  for (const SystemCreateOrUpdate& item : data) {
    if (stored.contains(item.name)) continue;
    db::execute(*connection, R"(INSERT INTO "systems" ("id", "name") VALUES (?, ?))",
                {item.id, item.name});
    for (const std::string& label : item.symptoms) {
      db::execute(*connection,
                  R"(INSERT INTO "symptoms" ("id", "system_id", "label") VALUES (?, ?, ?))",
                  {new_uuid_v4(), item.id, label});
    }
  }
  transaction.commit();
}

}  // namespace quillon
