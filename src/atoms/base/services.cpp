/*
 * Reads the link state, the secretary's address and the earliest visit from the database, giving a
 * default where nothing is stored.
 */
#include "atoms/base/services.hpp"

#include "utils/helpers/store.hpp"

namespace quillon {

ConnStatusEnum get_conn_status(db::Pool& pool) {
  const auto stored = config_get(pool, "conn_status");
  // An empty optional equals no text, so a missing setting falls through to the last return.
  if (stored == "NoNetwork") return ConnStatusEnum::NoNetwork;
  if (stored == "Connected") return ConnStatusEnum::Connected;
  if (stored == "Incompatible") return ConnStatusEnum::Incompatible;
  return ConnStatusEnum::Disconnected;
}

std::string get_secretary_ip(db::Pool& pool) { return config_get(pool, "secretary_ip").value_or(std::string()); }

std::string fetch_oldest_visit_datetime(db::Pool& pool) {
  const auto oldest =
      db::fetch_optional(pool, R"(SELECT "datetime" FROM "visits" ORDER BY "datetime" ASC LIMIT 1)", {},
                         [](db::Statement& statement) { return records::read_row<OldestVisitRow>(statement.raw()); });
  return oldest ? oldest->datetime : std::string();
}

}  // namespace quillon
