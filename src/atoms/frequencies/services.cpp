/*
 * Reads and writes the frequencies table, to which premade prescription lines refer by the name's
 * text rather than by id. Creation, seeding and deletion each run their check and their write in
 * one transaction on one connection, and commit only at the end. The duplicate rules differ:
 * single creation ignores ASCII case, while seeding compares exact bytes.
 */
#include "atoms/frequencies/services.hpp"

#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "utils/helpers/sql.hpp"

namespace quillon {
namespace {

// The premade prescription lines that carry this exact name as their frequency.
std::int32_t premade_mentions(db::Connection& connection, std::string_view name) {
  return count_rows(connection, Table::PremadePrescriptionsMedications, "WHERE frequency = ?",
                    {name});
}

}  // namespace

std::vector<Frequency> list_frequencies(db::Pool& pool) {
  // The LEFT JOIN keeps frequencies that no line mentions, and COUNT(pp_m.id) skips their null
  // row, so they get 0 where COUNT(*) would give 1.
  return db::fetch_all(
      pool,
      R"(SELECT f.id AS id, f.name AS name, f.shortcut AS shortcut, )"
      R"(COUNT(pp_m.id) AS premade_prescriptions_mentions FROM "frequencies" AS f )"
      R"(LEFT JOIN "premade_prescriptions__medications" AS pp_m ON f.name = pp_m.frequency )"
      R"(GROUP BY f.id ORDER BY f."shortcut" ASC, f."name" ASC, f.id ASC)",
      {}, [](db::Statement& row) {
        return Frequency{row.column_text(0), row.column_text(1), row.column_text(2),
                         static_cast<std::int32_t>(row.column_int64(3))};
      });
}

// Checks no duplicates itself; the callers below do that first, inside the transaction this insert
// joins.
void create_frequency(db::Connection& connection, const FrequencyCreateOrUpdate& data) {
  db::execute(connection, R"(INSERT INTO "frequencies" ("id", "name", "shortcut") VALUES (?, ?, ?))",
              {data.id, data.name, data.shortcut});
}

bool create_frequency_unless_named(db::Pool& pool, const FrequencyCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  // NOCASE folds the ASCII letters only, as the interface's duplicate rule does; "=" keeps "%"
  // and "_" plain.
  if (count_rows(*connection, Table::Frequencies, "WHERE name = ? COLLATE NOCASE", {data.name}) > 0) {
    // With "Daily" stored, a request for "daily" ends here, before anything is written.
    return false;
  }
  create_frequency(*connection, data);
  transaction.commit();
  return true;
}

void seed_frequencies(db::Pool& pool, const std::vector<FrequencyCreateOrUpdate>& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  // Filled by a single query, so each given name costs a set look-up rather than a SELECT. The
  // match is exact: a stored "Daily" does not keep "daily" out.
  std::unordered_set<std::string> existing;
  for (auto& name : db::fetch_all(*connection, R"(SELECT name FROM "frequencies")", {},
                                  [](db::Statement& row) { return row.column_text(0); })) {
    existing.insert(std::move(name));
  }
  for (const auto& frequency : data) {
    if (!existing.contains(frequency.name)) create_frequency(*connection, frequency);
  }
  transaction.commit();
}

// The row is found by id alone, and an unknown id updates nothing.
void update_frequency(db::Pool& pool, const FrequencyCreateOrUpdate& data) {
  db::execute(pool, R"(UPDATE "frequencies" SET "name" = ?, "shortcut" = ? WHERE "id" = ?)",
              {data.name, data.shortcut, data.id});
}

void delete_frequency(db::Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  // Under the write lock, so that no premade prescription takes the name between the count and
  // the delete.
  db::Transaction transaction(*connection);
  // The lines hold the name and not the id, so the name must be read before its mentions can be
  // counted.
  const auto name = db::fetch_optional(*connection, R"(SELECT name FROM "frequencies" WHERE "id" = ?)",
                                       {id}, [](db::Statement& row) { return row.column_text(0); });
  // An unknown id counts as already deleted and raises no error.
  if (!name) return;
  if (const std::int32_t mentions = premade_mentions(*connection, *name); mentions > 0) {
    // Throwing leaves before the delete and the commit, so the frequency stays; two lines with its
    // name give a count of 2.
    throw Error(fmt::format(
        "This frequency mentioned in {} premade prescription, you will need first to remove it "
        "from all premade prescriptions to delete from here",
        mentions));
  }
  db::execute(*connection, R"(DELETE FROM "frequencies" WHERE "id" = ?)", {id});
  transaction.commit();
}

}  // namespace quillon
