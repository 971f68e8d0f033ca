#pragma once

#include <string_view>

#include "utils/helpers/db.hpp"

namespace quillon {

// Switches one symptom on or off. An unknown id changes nothing.
void set_symptom_is_active(db::Pool& pool, std::string_view id, bool is_active);

}  // namespace quillon
