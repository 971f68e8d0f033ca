#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>
#include <type_traits>

// How a record is declared once. A record is a plain struct with snake_case members, described
// with QUILLON_RECORD after it; a value set is an enum class described with QUILLON_VALUE_SET.
// Its JSON writer and readers, its row reader and its TypeScript declaration all follow from
// that description (json.hpp, row.hpp, bindings.hpp).
//
//   struct PrescriptionItem {
//     std::string id;
//     std::string name;
//     std::string frequency;
//     std::string note;
//   };
//   QUILLON_RECORD(PrescriptionItem, id, name, frequency, note)
//
// A record generic over one type parameter, which must be named T, describes itself inside its
// body with QUILLON_GENERIC_RECORD (see PaginatedResponse in utils/types.hpp).
namespace quillon::records {

// The name under which a record or value set is known (error texts, bindings), and where it is
// declared.
struct TypeInfo {
  std::string_view name;
  std::source_location where;
};

// Per-record departures from the naming rules. Specialize it for a record whose JSON key or
// column name of a member is not the rule's; an empty result keeps the rule.
//
//   template <> struct records::Naming<Hospital> {
//     static constexpr std::string_view json_key(std::string_view) { return ""; }
//     static constexpr std::string_view column(std::string_view member) {
//       return member == "operations_count" ? "count" : "";
//     }
//   };
template <class T>
struct Naming {
  static constexpr std::string_view json_key(std::string_view /*member*/) { return {}; }
  static constexpr std::string_view column(std::string_view /*member*/) { return {}; }
};

// Stands for the type parameter T of a generic record in its binding definition.
struct GenericParam {};

template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value &&
                 requires { quillon_type_info(static_cast<T*>(nullptr)); };

template <class T>
concept ValueSet = std::is_enum_v<T> && boost::describe::has_describe_enumerators<T>::value &&
                   requires { quillon_type_info(static_cast<T*>(nullptr)); };

template <class T>
concept GenericRecord = Record<T> && requires {
  typename T::quillon_generic_form;
  typename T::quillon_generic_argument;
};

template <class T>
constexpr TypeInfo type_info_of() {
  return quillon_type_info(static_cast<T*>(nullptr));
}

template <Record T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <Record T>
inline constexpr std::size_t kMemberCount = boost::mp11::mp_size<Members<T>>::value;

template <class T, class D>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

namespace detail {

template <std::size_t N>
struct FixedText {
  std::array<char, N> data{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {data.data(), size}; }
};

constexpr std::size_t camel_case_length(std::string_view snake) {
  std::size_t length = 0;
  for (const char c : snake) length += c == '_' ? 0 : 1;
  return length;
}

// page_size -> pageSize: every "_" dropped, the letter after it in upper case.
template <std::size_t N>
constexpr FixedText<N> camel_case(std::string_view snake) {
  FixedText<N> out;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.data[out.size++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

template <std::size_t N>
constexpr FixedText<N> copy_text(std::string_view text) {
  FixedText<N> out;
  for (const char c : text) out.data[out.size++] = c;
  return out;
}

// "key": as written before a member's value.
template <std::size_t N>
constexpr FixedText<N> quoted_key(std::string_view key) {
  FixedText<N> out;
  out.data[out.size++] = '"';
  for (const char c : key) out.data[out.size++] = c;
  out.data[out.size++] = '"';
  out.data[out.size++] = ':';
  return out;
}

}  // namespace detail

// The JSON key and column name of member D of record T, fixed at compile time.
template <class T, class D>
struct MemberNames {
  static constexpr std::string_view member{D::name};

 private:
  static constexpr std::string_view renamed_key = Naming<T>::json_key(member);
  static constexpr std::string_view renamed_column = Naming<T>::column(member);
  static constexpr std::size_t key_length =
      renamed_key.empty() ? detail::camel_case_length(member) : renamed_key.size();
  static constexpr auto key_storage = renamed_key.empty() ? detail::camel_case<key_length>(member)
                                                          : detail::copy_text<key_length>(renamed_key);
  static constexpr auto quoted_storage = detail::quoted_key<key_length + 3>(key_storage.view());

 public:
  static constexpr std::string_view key = key_storage.view();
  // "key": (the key already needs no escaping: keys are identifiers).
  static constexpr std::string_view quoted = quoted_storage.view();
  static constexpr std::string_view column = renamed_column.empty() ? member : renamed_column;
};

// The place of the member `pointer` names in record T's description (its place in the array form),
// and its JSON key.
template <Record T, class M>
constexpr std::size_t member_index(M T::*pointer) {
  std::size_t index = 0;
  std::size_t found = kMemberCount<T>;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    if constexpr (std::is_same_v<std::remove_const_t<decltype(decltype(member)::pointer)>, M T::*>) {
      if (decltype(member)::pointer == pointer) found = index;
    }
    ++index;
  });
  return found;
}

template <Record T, class M>
constexpr std::string_view member_key(M T::*pointer) {
  std::string_view key;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    using D = decltype(member);
    if constexpr (std::is_same_v<std::remove_const_t<decltype(D::pointer)>, M T::*>) {
      if (D::pointer == pointer) key = MemberNames<T, D>::key;
    }
  });
  return key;
}

}  // namespace quillon::records

#define QUILLON_RECORDS_TYPE_INFO(Type, Name)                                                \
  [[maybe_unused]] constexpr ::quillon::records::TypeInfo quillon_type_info(Type*) {       \
    return {Name, ::std::source_location::current()};                                     \
  }

// After the struct, at namespace scope: QUILLON_RECORD(Name, member, member, ...)
#define QUILLON_RECORD(Type, ...)                   \
  BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__)) \
  QUILLON_RECORDS_TYPE_INFO(Type, #Type)

// As QUILLON_RECORD, for a record whose binding name differs from its C++ name.
#define QUILLON_NAMED_RECORD(Type, Name, ...)       \
  BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__)) \
  QUILLON_RECORDS_TYPE_INFO(Type, Name)

// Inside the body of `template <class T> struct Type`, last: QUILLON_GENERIC_RECORD(Type, members...)
#define QUILLON_GENERIC_RECORD(Type, ...)                                     \
  using quillon_generic_form = Type<::quillon::records::GenericParam>;       \
  using quillon_generic_argument = T;                                         \
  friend constexpr ::quillon::records::TypeInfo quillon_type_info(Type*) {   \
    return {#Type, ::std::source_location::current()};                        \
  }                                                                           \
  BOOST_DESCRIBE_CLASS(Type, (), (__VA_ARGS__), (), ())

// A family of records of one shape known under several names (the catalogs): the template
// `template <class Tag> struct Type` describes its members once, inside its body, last, with
// QUILLON_RECORD_SHAPE(Type, members...); each instance that is a record of its own is then named
// at namespace scope where it belongs, QUILLON_NAMED_INSTANCE(AllergyMini, "AllergyMini"), which
// also fixes the source location of its binding.
#define QUILLON_RECORD_SHAPE(Type, ...) BOOST_DESCRIBE_CLASS(Type, (), (__VA_ARGS__), (), ())

#define QUILLON_NAMED_INSTANCE(Type, Name) QUILLON_RECORDS_TYPE_INFO(Type, Name)

// After the enum class, at namespace scope: QUILLON_VALUE_SET(Name, Variant, Variant, ...)
#define QUILLON_VALUE_SET(Type, ...)           \
  BOOST_DESCRIBE_ENUM(Type, __VA_ARGS__)    \
  QUILLON_RECORDS_TYPE_INFO(Type, #Type)
