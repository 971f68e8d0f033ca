#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/helpers/db.hpp"

namespace quillon {

// The `config` key/value store: state of the secretary station link that outlives a task
// ("conn_status", "secretary_ip"). A missing key reads as nothing. Database failures throw.
std::optional<std::string> config_get(db::Pool& pool, std::string_view key);

// Stores `value` under `key`, replacing what was there.
void config_set(db::Pool& pool, std::string_view key, std::string_view value);

}  // namespace quillon
