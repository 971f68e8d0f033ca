#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/json/read_error.hpp"
#include "utils/json/text_reader.hpp"

// One view of the two inputs of the strict readers: a value parsed by nlohmann (command
// arguments, no positions, one value per key, keys in ascending byte order) and JSON text walked
// by a TextReader (positions, entries in text order, repeated keys kept, each member read once
// and in order).
namespace quillon::json {

template <class V>
struct Node;

template <>
struct Node<nlohmann::json> {
  using Value = nlohmann::json;

  static ValueKind kind(const Value& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::boolean: return ValueKind::Bool;
      case nlohmann::json::value_t::number_integer: return ValueKind::Integer;
      case nlohmann::json::value_t::number_unsigned: return ValueKind::Unsigned;
      case nlohmann::json::value_t::number_float: return ValueKind::Float;
      case nlohmann::json::value_t::string: return ValueKind::String;
      case nlohmann::json::value_t::array: return ValueKind::Array;
      case nlohmann::json::value_t::object: return ValueKind::Object;
      default: return ValueKind::Null;
    }
  }
  static bool boolean(const Value& value) { return value.get_ref<const nlohmann::json::boolean_t&>(); }
  static std::int64_t integer(const Value& value) { return value.get_ref<const nlohmann::json::number_integer_t&>(); }
  static std::uint64_t unsigned_integer(const Value& value) {
    return value.get_ref<const nlohmann::json::number_unsigned_t&>();
  }
  static double number(const Value& value) { return value.get_ref<const nlohmann::json::number_float_t&>(); }
  static const std::string& text(const Value& value) { return value.get_ref<const std::string&>(); }
  static std::size_t size(const Value& value) { return value.size(); }

  // f(element)
  template <class F>
  static void for_each_element(const Value& value, F&& f) {
    for (const Value& element : value) f(element);
  }

  // f(key, value, key position)
  template <class F>
  static void for_each_entry(const Value& value, F&& f) {
    for (auto it = value.begin(); it != value.end(); ++it) f(std::string_view(it.key()), it.value(), TextPosition{});
  }

  static TextPosition token(const Value&) { return {}; }
  static TextPosition end(const Value&) { return {}; }
  // The value is built already: what a reader builds from it is not counted.
  static void charge(const Value&, std::size_t) {}
  static bool keeps_lists(const Value&) { return true; }

  [[noreturn]] static void raise(const ReadError& error, TextPosition) { throw error; }
};

template <>
struct Node<TextItem> {
  using Value = TextItem;

  static ValueKind kind(const Value& value) { return value.kind; }
  static bool boolean(const Value& value) { return value.boolean; }
  static std::int64_t integer(const Value& value) { return value.integer; }
  static std::uint64_t unsigned_integer(const Value& value) { return value.unsigned_integer; }
  static double number(const Value& value) { return value.number; }
  static const std::string& text(const Value& value) { return value.text; }
  // Looked ahead: an array or object is walked once, member by member.
  static std::size_t size(const Value& value) { return value.reader->member_count(value); }

  template <class F>
  static void for_each_element(const Value& value, F&& f) {
    value.reader->walk_elements(value, f);
  }
  template <class F>
  static void for_each_entry(const Value& value, F&& f) {
    value.reader->walk_entries(value, f);
  }

  static TextPosition token(const Value& value) { return value.token; }
  static TextPosition end(const Value& value) { return value.reader->end_of(value); }
  static void charge(const Value& value, std::size_t bytes) { value.reader->charge(bytes); }
  static bool keeps_lists(const Value& value) { return value.reader->keeps_lists(); }

  [[noreturn]] static void raise(const ReadError& error, TextPosition at) { throw error.at(at.line, at.column); }
};

// What a reader found, as its error texts name it.
template <class V>
std::string found(const V& value) {
  using N = Node<V>;
  switch (N::kind(value)) {
    case ValueKind::Null: return found_null();
    case ValueKind::Bool: return found_bool(N::boolean(value));
    case ValueKind::Integer: return found_integer(N::integer(value));
    case ValueKind::Unsigned: return found_unsigned(N::unsigned_integer(value));
    case ValueKind::Float: return found_float(N::number(value));
    case ValueKind::String: return found_string(N::text(value));
    case ValueKind::Array: return found_sequence();
    case ValueKind::Object: return found_map();
  }
  return found_null();
}

// A wrong JSON type, raised where reading stopped on it.
template <class V>
[[noreturn]] void raise_invalid_type(const V& value, std::string_view expected) {
  Node<V>::raise(invalid_type(found(value), expected), Node<V>::token(value));
}

}  // namespace quillon::json
