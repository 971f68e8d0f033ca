#include "utils/helpers/store.hpp"

namespace quillon {

std::optional<std::string> config_get(db::Pool& pool, std::string_view key) {
  return db::fetch_optional(pool, "SELECT * FROM config WHERE key = ?", {key},
                            [](db::Statement& row) { return row.column_text("value"); });
}

void config_set(db::Pool& pool, std::string_view key, std::string_view value) {
  // One statement, so that two callers setting a missing key at once leave the last value.
  db::execute(pool,
              R"(INSERT INTO "config" ("key", "value") VALUES (?, ?) )"
              R"(ON CONFLICT ("key") DO UPDATE SET "value" = excluded."value")",
              {key, value});
}

}  // namespace quillon
