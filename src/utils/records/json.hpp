#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/error.hpp"
#include "utils/json/node.hpp"
#include "utils/json/read_error.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/json/utf8.hpp"
#include "utils/json/writer.hpp"
#include "utils/records/record.hpp"

// The JSON forms of every value type: JsonForm<T>::write appends T's compact JSON, and
// JsonForm<T>::read builds a T from a parsed value (nlohmann::json) or from JSON text as a
// TextReader walks it (TextItem), or raises a ReadError with the exact text. Entry points:
// write_json, to_json_text, read_json, read_json_text.
namespace quillon::records {

using json::ReadError;
using json::ValueKind;

// The one failure of a writer: a path that is not valid Unicode.
class WriteError : public Error {
 public:
  using Error::Error;
};

template <class T>
struct JsonForm;

template <>
struct JsonForm<std::string> {
  static void write(const std::string& value, std::string& out) { json::write_string(out, value); }

  template <class V>
  static std::string read(const V& value) {
    using N = json::Node<V>;
    if (N::kind(value) != ValueKind::String) json::raise_invalid_type(value, "a string");
    std::string text = N::text(value);
    if (text.capacity() > kInPlace) N::charge(value, text.capacity() + 1);
    return text;
  }

 private:
  // What a short string holds without taking memory of its own.
  static inline const std::size_t kInPlace = std::string().capacity();
};

template <>
struct JsonForm<bool> {
  static void write(bool value, std::string& out) { json::write_bool(out, value); }

  template <class V>
  static bool read(const V& value) {
    if (json::Node<V>::kind(value) != ValueKind::Bool) json::raise_invalid_type(value, "a boolean");
    return json::Node<V>::boolean(value);
  }
};

namespace detail {

// Integers: a JSON integer in the type's range; a fraction or exponent is the wrong type, a
// number outside the range the wrong value.
template <class Int, class V>
Int read_integer(const V& value, std::string_view expected) {
  using N = json::Node<V>;
  using Limits = std::numeric_limits<Int>;
  switch (N::kind(value)) {
    case ValueKind::Integer: {
      const std::int64_t number = N::integer(value);
      if (std::cmp_less(number, Limits::min()) || std::cmp_greater(number, Limits::max())) {
        N::raise(json::invalid_value(json::found_integer(number), expected), N::token(value));
      }
      return static_cast<Int>(number);
    }
    case ValueKind::Unsigned: {
      const std::uint64_t number = N::unsigned_integer(value);
      if (std::cmp_greater(number, Limits::max())) {
        N::raise(json::invalid_value(json::found_unsigned(number), expected), N::token(value));
      }
      return static_cast<Int>(number);
    }
    default: json::raise_invalid_type(value, expected);
  }
}

}  // namespace detail

template <>
struct JsonForm<std::int32_t> {
  static void write(std::int32_t value, std::string& out) { json::write_int(out, value); }
  template <class V>
  static std::int32_t read(const V& value) {
    return detail::read_integer<std::int32_t>(value, "i32");
  }
};

template <>
struct JsonForm<std::uint32_t> {
  static void write(std::uint32_t value, std::string& out) { json::write_uint(out, value); }
  template <class V>
  static std::uint32_t read(const V& value) {
    return detail::read_integer<std::uint32_t>(value, "u32");
  }
};

// Sums of money are 64-bit.
template <>
struct JsonForm<std::int64_t> {
  static void write(std::int64_t value, std::string& out) { json::write_int(out, value); }
  template <class V>
  static std::int64_t read(const V& value) {
    return detail::read_integer<std::int64_t>(value, "i64");
  }
};

template <>
struct JsonForm<double> {
  static void write(double value, std::string& out) { json::write_f64(out, value); }

  template <class V>
  static double read(const V& value) {
    using N = json::Node<V>;
    switch (N::kind(value)) {
      case ValueKind::Float: return N::number(value);
      case ValueKind::Integer: return static_cast<double>(N::integer(value));
      case ValueKind::Unsigned: return static_cast<double>(N::unsigned_integer(value));
      default: json::raise_invalid_type(value, "f64");
    }
  }
};

// A file-system path, written only; a path that is not valid Unicode fails the write.
template <>
struct JsonForm<std::filesystem::path> {
  static void write(const std::filesystem::path& value, std::string& out) {
    const std::string& text = value.native();
    if (!json::is_valid_utf8(text)) throw WriteError("path contains invalid UTF-8 characters");
    json::write_string(out, text);
  }
};

// Nullable: absent is null; null (or, in a record, a missing key) reads as absent.
template <class X>
struct JsonForm<std::optional<X>> {
  static void write(const std::optional<X>& value, std::string& out) {
    if (value) {
      JsonForm<X>::write(*value, out);
    } else {
      json::write_null(out);
    }
  }

  template <class V>
  static std::optional<X> read(const V& value) {
    if (json::Node<V>::kind(value) == ValueKind::Null) return std::nullopt;
    return JsonForm<X>::read(value);
  }
};

template <class X>
struct JsonForm<std::vector<X>> {
  static void write(const std::vector<X>& value, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      JsonForm<X>::write(value[i], out);
    }
    out += ']';
  }

  template <class V>
  static std::vector<X> read(const V& value) {
    using N = json::Node<V>;
    if (N::kind(value) != ValueKind::Array) json::raise_invalid_type(value, "a sequence");
    std::vector<X> result;
    // A tree's lists cost nothing more to read: their size is known at once.
    if constexpr (std::is_same_v<V, nlohmann::json>) result.reserve(N::size(value));
    N::for_each_element(value, [&](const V& element) {
      X item = JsonForm<X>::read(element);
      if (!N::keeps_lists(value)) return;
      // The room is counted before it is taken.
      if (result.size() == result.capacity()) {
        const std::size_t room = std::max<std::size_t>(4, 2 * result.capacity());
        N::charge(value, (room - result.capacity()) * sizeof(X));
        result.reserve(room);
      }
      result.push_back(std::move(item));
    });
    return result;
  }
};

template <class T>
inline constexpr bool kIsNullable = false;
template <class X>
inline constexpr bool kIsNullable<std::optional<X>> = true;

template <Record T>
struct JsonForm<T> {
  static constexpr std::size_t kCount = kMemberCount<T>;

  static void write(const T& value, std::string& out) {
    out += '{';
    bool first = true;
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
      using D = decltype(member);
      if (!first) out += ',';
      first = false;
      out += MemberNames<T, D>::quoted;
      JsonForm<MemberType<T, D>>::write(value.*D::pointer, out);
    });
    out += '}';
  }

  template <class V>
  static T read(const V& value) {
    switch (json::Node<V>::kind(value)) {
      case ValueKind::Object: return read_object(value);
      case ValueKind::Array: return read_array(value);
      default: json::raise_invalid_type(value, std::string("struct ").append(type_info_of<T>().name));
    }
  }

 private:
  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> keys_of(std::index_sequence<I...>) {
    return {MemberNames<T, boost::mp11::mp_at_c<Members<T>, I>>::key...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, kCount> nullable_of(std::index_sequence<I...>) {
    return {kIsNullable<MemberType<T, boost::mp11::mp_at_c<Members<T>, I>>>...};
  }
  static constexpr std::array<std::string_view, kCount> kKeys = keys_of(std::make_index_sequence<kCount>());
  static constexpr std::array<bool, kCount> kNullable = nullable_of(std::make_index_sequence<kCount>());

  template <std::size_t I, class V>
  static void read_member(T& record, const V& value) {
    using D = boost::mp11::mp_at_c<Members<T>, I>;
    record.*D::pointer = JsonForm<MemberType<T, D>>::read(value);
  }

  template <class V, std::size_t... I>
  static void read_member_at(T& record, std::size_t index, const V& value, std::index_sequence<I...>) {
    if constexpr (sizeof...(I) > 0) {
      using Reader = void (*)(T&, const V&);
      static constexpr Reader kReaders[] = {&read_member<I, V>...};
      kReaders[index](record, value);
    }
  }

  template <class V>
  static T read_object(const V& value) {
    using N = json::Node<V>;
    T record{};
    std::array<bool, kCount> seen{};
    N::for_each_entry(value, [&](std::string_view key, const V& entry, json::TextPosition key_end) {
      std::size_t index = 0;
      while (index < kCount && kKeys[index] != key) ++index;
      if (index == kCount) return;  // unknown keys are skipped
      if (seen[index]) N::raise(json::duplicate_field(key), key_end);
      seen[index] = true;
      read_member_at(record, index, entry, std::make_index_sequence<kCount>());
    });
    for (std::size_t index = 0; index < kCount; ++index) {
      if (!seen[index] && !kNullable[index]) N::raise(json::missing_field(kKeys[index]), N::end(value));
    }
    return record;
  }

  // The array form: element i is member i, nullable members included.
  template <class V>
  static T read_array(const V& value) {
    using N = json::Node<V>;
    T record{};
    std::size_t size = 0;
    N::for_each_element(value, [&](const V& element) {
      if (size < kCount) read_member_at(record, size, element, std::make_index_sequence<kCount>());
      ++size;
    });
    if (size < kCount) {
      N::raise(json::invalid_length(size, fmt::format("struct {} with {} elements", type_info_of<T>().name, kCount)),
               N::end(value));
    }
    if (size > kCount) N::raise(json::too_many_elements(size), N::end(value));
    return record;
  }
};

template <ValueSet T>
struct JsonForm<T> {
  static std::string_view name_of(T value) {
    std::string_view name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto variant) {
      if (variant.value == value) name = variant.name;
    });
    return name;
  }

  static void write(T value, std::string& out) { json::write_string(out, name_of(value)); }

  // A variant's name as a string, or an object whose one key names it and holds null.
  template <class V>
  static T read(const V& value) {
    using N = json::Node<V>;
    switch (N::kind(value)) {
      case ValueKind::String: return variant_named(N::text(value), [&](const ReadError& error) {
        N::raise(error, N::token(value));
      });
      case ValueKind::Object: {
        if (N::size(value) != 1) {
          N::raise(json::invalid_value(json::found_map(), "map with a single key"), N::end(value));
        }
        T result{};
        N::for_each_entry(value, [&](std::string_view key, const V& content, json::TextPosition key_end) {
          result = variant_named(key, [&](const ReadError& error) { N::raise(error, key_end); });
          if (N::kind(content) != ValueKind::Null) json::raise_invalid_type(content, "unit");
        });
        return result;
      }
      default: json::raise_invalid_type(value, "string or map");
    }
  }

 private:
  template <std::size_t... I>
  static constexpr auto names_of(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{
        boost::mp11::mp_at_c<boost::describe::describe_enumerators<T>, I>::name...};
  }
  static constexpr auto kNames =
      names_of(std::make_index_sequence<boost::mp11::mp_size<boost::describe::describe_enumerators<T>>::value>());

  template <class Raise>
  static T variant_named(std::string_view name, Raise&& raise) {
    std::optional<T> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto variant) {
      if (!found && name == variant.name) found = variant.value;
    });
    if (!found) raise(json::unknown_variant(name, kNames));
    return *found;
  }
};

// A list of T whose JSON text is already written (rows written straight from a query, without
// records in between): replied as it stands, and declared to the interface as a list of T.
template <class T>
struct JsonList {
  std::string text;
};

template <class X>
struct JsonForm<JsonList<X>> {
  static void write(const JsonList<X>& value, std::string& out) { out += value.text; }
};

// Appends the compact JSON of `value` to `out`.
template <class T>
void write_json(const T& value, std::string& out) {
  JsonForm<T>::write(value, out);
}

// The complete JSON text of a reply or payload: a record, a page, a list (std::vector) or an
// optional record (std::optional, "null" when absent). Throws WriteError.
template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  out.reserve(128);
  JsonForm<T>::write(value, out);
  return out;
}

// Reads a T from a parsed value (a command argument). Throws ReadError.
template <class T>
T read_json(const nlohmann::json& value) {
  return JsonForm<T>::read(value);
}

// Reads a T from JSON text checked already, straight into the record: `charge` is told of the
// memory that the lists and texts read take as they grow, and may stop the reading by throwing.
// A repeated key is refused and every error text ends with " at line {line} column {column}".
// Throws ReadError.
template <class T>
T read_json_text(json::CheckedText text, json::TextReader::Charge charge = {}) {
  json::TextReader reader(text, std::move(charge));
  return JsonForm<T>::read(reader.document());
}

// Reads a T from JSON text (a LAN body, a stored JSON text): a fault of the text anywhere is
// found before any value is read, as read_json_text above says otherwise. Throws ReadError.
template <class T>
T read_json_text(std::string_view text) {
  return read_json_text<T>(json::check_text(text));
}

// Reads a T from JSON text checked already for its faults only, with the same errors as
// read_json_text: the elements of lists are read one at a time and kept nowhere, so that a text
// that is not to be kept costs no more than its largest element. Throws ReadError.
template <class T>
void check_json_record(json::CheckedText text) {
  json::TextReader reader(text);
  reader.keep_lists(false);
  JsonForm<T>::read(reader.document());
}

}  // namespace quillon::records
