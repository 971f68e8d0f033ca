#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/records/json.hpp"

// Reading one argument of a command call out of the call's argument object.
namespace quillon::records {

// The complete rejection text of an argument that cannot be read:
// "invalid args `{key}` for command `{command}`: {reason}".
class ArgumentError : public Error {
 public:
  using Error::Error;
};

template <class T>
inline constexpr bool kIsOptionalArgument = false;
template <class X>
inline constexpr bool kIsOptionalArgument<std::optional<X>> = true;

// The value under `key` read as a T. A missing key (or arguments that are not an object) fails
// with the missing-key text, except for a nullable T, which then reads as absent. Throws
// ArgumentError.
template <class T>
T read_argument(const nlohmann::json& arguments, std::string_view command, std::string_view key) {
  const nlohmann::json* value = nullptr;
  if (arguments.is_object()) {
    const auto it = arguments.find(key);
    if (it != arguments.end()) value = &*it;
  }
  if (value == nullptr) {
    if constexpr (kIsOptionalArgument<T>) {
      return std::nullopt;
    } else {
      throw ArgumentError(json::invalid_args_text(key, command, json::missing_key_text(command, key)));
    }
  }
  try {
    return read_json<T>(*value);
  } catch (const ReadError& error) {
    throw ArgumentError(json::invalid_args_text(key, command, error.what()));
  }
}

}  // namespace quillon::records
