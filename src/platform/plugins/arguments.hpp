#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/handlers/dispatch.hpp"
#include "utils/error.hpp"

namespace quillon::platform::plugin_arguments {

// The integer member `key` of a plugin call's arguments. Throws quillon::Error naming the member.
inline std::int64_t integer(const nlohmann::json& arguments, std::string_view key) {
  const auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
  if (found == arguments.end()) throw Error(fmt::format("missing required key {}", key));
  if (!found->is_number_integer()) throw Error(fmt::format("invalid type for key {}: expected an integer", key));
  return found->get<std::int64_t>();
}

// A resolved answer carrying `reply`; text that is not UTF-8 is replaced, never refused.
inline CommandAnswer resolved(const nlohmann::json& reply) {
  return {true, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace quillon::platform::plugin_arguments
