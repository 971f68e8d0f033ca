/*
 * Stores a symptom's switch; the changed-row count is ignored, so an unknown id raises no error.
 */
#include "atoms/symptoms/services.hpp"

namespace quillon {

void set_symptom_is_active(db::Pool& pool, std::string_view id, bool is_active) {
  db::execute(pool, R"(UPDATE "symptoms" SET "is_active" = ? WHERE "id" = ?)", {is_active, id});
}

}  // namespace quillon
