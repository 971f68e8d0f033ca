#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "utils/records/bindings.hpp"
#include "utils/records/json.hpp"

// An integer member whose reader accepts a narrower range than its type: it is written and
// bound like its type, and a value outside [Min, Max] is refused with the invalid-value text.
//
//   using VisitPrice = records::BoundedInteger<std::uint32_t, 0, 2147483647>;
namespace quillon::records {

// The integer types that have a JSON form.
template <class Rep>
concept JsonInteger = std::same_as<Rep, std::int32_t> || std::same_as<Rep, std::uint32_t> ||
                      std::same_as<Rep, std::int64_t>;

template <class Rep, Rep Min, Rep Max>
  requires JsonInteger<Rep> && (Min <= Max)
struct BoundedInteger {
  static constexpr Rep kMin = Min;
  static constexpr Rep kMax = Max;

  Rep value{};

  constexpr BoundedInteger() = default;
  constexpr BoundedInteger(Rep number) : value(number) {}
  // Compared and computed with as the underlying integer; a statement binds `.value`.
  constexpr operator Rep() const { return value; }
};

namespace detail {

// The word of the reader errors for the JSON integer types.
template <JsonInteger Rep>
constexpr std::string_view integer_word() {
  if constexpr (std::same_as<Rep, std::int32_t>) return "i32";
  if constexpr (std::same_as<Rep, std::uint32_t>) return "u32";
  if constexpr (std::same_as<Rep, std::int64_t>) return "i64";
}

}  // namespace detail

// A wrong JSON type is refused as the underlying type's reader refuses it ("expected u32"); an
// integer outside the range with "invalid value: integer `{n}`, expected an integer from {Min}
// to {Max}".
template <class Rep, Rep Min, Rep Max>
struct JsonForm<BoundedInteger<Rep, Min, Max>> {
  static void write(BoundedInteger<Rep, Min, Max> number, std::string& out) { JsonForm<Rep>::write(number.value, out); }

  template <class V>
  static BoundedInteger<Rep, Min, Max> read(const V& value) {
    using N = json::Node<V>;
    switch (N::kind(value)) {
      case ValueKind::Integer: {
        const std::int64_t number = N::integer(value);
        if (std::cmp_less(number, Min) || std::cmp_greater(number, Max)) {
          N::raise(json::invalid_value(json::found_integer(number), expected_range()), N::token(value));
        }
        return static_cast<Rep>(number);
      }
      case ValueKind::Unsigned: {
        const std::uint64_t number = N::unsigned_integer(value);
        if (std::cmp_less(number, Min) || std::cmp_greater(number, Max)) {
          N::raise(json::invalid_value(json::found_unsigned(number), expected_range()), N::token(value));
        }
        return static_cast<Rep>(number);
      }
      default: json::raise_invalid_type(value, detail::integer_word<Rep>());
    }
  }

 private:
  static std::string expected_range() { return fmt::format("an integer from {} to {}", Min, Max); }
};

template <class Rep, Rep Min, Rep Max>
struct BindingForm<BoundedInteger<Rep, Min, Max>> {
  static BindingType type(TypeRegistry& registry) { return BindingForm<Rep>::type(registry); }
};

}  // namespace quillon::records
