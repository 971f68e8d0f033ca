/*
 * Stores a premade prescription as one named row plus line rows that point to catalog medications.
 * Listing reads the two tables separately and joins them in memory by prescription id. Create and
 * update write the named row first, then share one helper that inserts the lines on the connection
 * whose transaction they opened.
 */
#include "atoms/premade_prescriptions/services.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "atoms/catalogs/services.hpp"
#include "utils/helpers/uuid.hpp"

namespace quillon {

std::vector<PremadePrescription> list_premade_prescriptions(db::Pool& pool) {
  auto connection = pool.acquire();
  // Both queries read under one snapshot, so a save landing between them cannot pair old names
  // with new lines.
  db::ReadSnapshot snapshot(*connection);
  auto prescriptions = db::fetch_all(
      *connection,
      R"(SELECT pp.id AS id, pp.name AS name FROM "premade_prescriptions" AS pp )"
      R"(ORDER BY pp."name" ASC, pp.id ASC)",
      {}, [](db::Statement& row) {
        return PremadePrescription{row.column_text(0), row.column_text(1), {}};
      });
  std::unordered_map<std::string, PremadePrescription*> by_id;
  // The map points into `prescriptions`, so that vector must not grow or be reordered until the
  // lines are attached.
  for (auto& prescription : prescriptions) by_id.emplace(prescription.id, &prescription);
  // All lines in one statement; rowid is the order in which the lines were inserted.
  db::Statement lines(
      *connection,
      R"(SELECT pt_m.premade_prescription_id, pt_m.id, m.name, pt_m.frequency, pt_m.note )"
      R"(FROM "premade_prescriptions__medications" AS pt_m )"
      R"(INNER JOIN "medications" AS m ON m.id = pt_m.medication_id ORDER BY pt_m.rowid)");
  while (lines.step()) {
    const auto owner = by_id.find(lines.column_text(0));
    if (owner == by_id.end()) continue;
    // The item is filled by position, so the SELECT's column order and the field order of
    // PrescriptionItem must change together.
    owner->second->medications.push_back(
        {lines.column_text(1), lines.column_text(2), lines.column_text(3), lines.column_text(4)});
  }
  snapshot.finish();
  return prescriptions;
}

void insert_premade_prescription_medications(db::Connection& connection,
                                             const PremadePrescriptionCreateOrUpdate& data) {
  for (const auto& item : data.medications) {
    const auto medication = find_or_create_medication(connection, item.name);
    // The item's own id is ignored and a new one made, so line ids from an earlier listing no
    // longer match after an update.
    db::execute(connection,
                R"(INSERT INTO "premade_prescriptions__medications" )"
                R"(("id", "premade_prescription_id", "medication_id", "frequency", "note") )"
                R"(VALUES (?, ?, ?, ?, ?))",
                {new_uuid_v4(), data.id, medication.id, item.frequency, ""});
  }
}

void create_premade_prescription(db::Pool& pool, const PremadePrescriptionCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  db::execute(*connection, R"(INSERT INTO "premade_prescriptions" ("id", "name") VALUES (?, ?))",
              {data.id, data.name});
  insert_premade_prescription_medications(*connection, data);
  transaction.commit();
}

void update_premade_prescription(db::Pool& pool, const PremadePrescriptionCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  const auto renamed = db::execute(
      *connection, R"(UPDATE "premade_prescriptions" SET "name" = ? WHERE "id" = ?)", {data.name, data.id});
  // Zero changed rows means the id is unknown: with two lines sent this throws, with none it
  // returns without a commit, having changed nothing.
  if (renamed == 0) {
    if (data.medications.empty()) return;
    throw Error(fmt::format("No premade prescription has the id \"{}\"", data.id));
  }
  // The old lines must go before the insert, since this DELETE matches by prescription and would
  // take the new ones too.
  db::execute(*connection,
              R"(DELETE FROM "premade_prescriptions__medications" WHERE "premade_prescription_id" = ?)",
              {data.id});
  insert_premade_prescription_medications(*connection, data);
  transaction.commit();
}

void delete_premade_prescription(db::Pool& pool, std::string_view id) {
  db::execute(pool, R"(DELETE FROM "premade_prescriptions" WHERE "id" = ?)", {id});
}

}  // namespace quillon
