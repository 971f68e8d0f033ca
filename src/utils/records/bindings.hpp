#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "utils/records/record.hpp"

// The binding definitions of the records and value sets, the registry that collects each named
// type once, and the TypeScript declarations written from them for the interface's bindings.
namespace quillon::records {

struct BindingType {
  enum class Kind { String, Bool, I32, U32, I64, F64, Nullable, List, Reference, Generic };

  Kind kind = Kind::String;
  // Reference: the named type; Generic: the parameter's name.
  std::string name;
  // Nullable and List: the one inner type; Reference: the generic arguments.
  std::vector<BindingType> arguments;

  static BindingType of(Kind kind) { return {kind, {}, {}}; }
  static BindingType nullable(BindingType inner) { return {Kind::Nullable, {}, {std::move(inner)}}; }
  static BindingType list(BindingType element) { return {Kind::List, {}, {std::move(element)}}; }
  static BindingType reference(std::string name, std::vector<BindingType> arguments = {}) {
    return {Kind::Reference, std::move(name), std::move(arguments)};
  }
  static BindingType generic(std::string name) { return {Kind::Generic, std::move(name), {}}; }

  bool operator==(const BindingType&) const = default;
};

struct BindingField {
  std::string key;
  BindingType type;
};

struct BindingVariant {
  std::string name;
  std::optional<BindingType> content;  // none: a unit variant
};

struct RecordDefinition {
  std::vector<BindingField> fields;
};

// Externally represented: a unit variant is the string of its name, a variant with content an
// object whose one key is its name.
struct ValueSetDefinition {
  std::vector<BindingVariant> variants;
};

// Unnamed members only (the event payloads): one member is written as that member alone, none as [].
struct TupleDefinition {
  std::vector<BindingType> elements;
};

using Definition = std::variant<std::monostate, RecordDefinition, ValueSetDefinition, TupleDefinition>;

struct NamedType {
  std::string name;
  std::uint64_t id = 0;
  // The declaring source module, such as "src/utils/types", with its line and column.
  std::string module;
  unsigned line = 0;
  unsigned column = 0;
  std::vector<std::string> generics;
  Definition definition;  // std::monostate while the definition is being built
};

class TypeRegistry {
 public:
  using Key = std::pair<std::string, std::uint64_t>;
  using Build = std::function<Definition(TypeRegistry&)>;

  // Makes sure the named type is present: when it is absent, stores a placeholder (so that a
  // reference back to it ends), builds its definition (which registers the types it refers to)
  // and stores the result. Returns the reference carrying `arguments`.
  BindingType refer(const TypeInfo& info, std::uint64_t id, std::vector<std::string> generics,
                    const Build& build, std::vector<BindingType> arguments);

  // By name, then by identifier.
  const std::map<Key, NamedType>& types() const { return types_; }
  // In the order in which their definitions were completed: a type after those it refers to.
  const std::vector<Key>& completion_order() const { return completion_order_; }
  const NamedType* find(std::string_view name) const;

 private:
  std::map<Key, NamedType> types_;
  std::vector<Key> completion_order_;
};

// "src/utils/types" from the path of a declaring header.
std::string module_of(std::string_view file);

// BindingForm<T>::type(registry): T's binding type, registering the named types it refers to.
template <class T>
struct BindingForm;

template <>
struct BindingForm<std::string> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::String); }
};
template <>
struct BindingForm<std::filesystem::path> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::String); }
};
template <>
struct BindingForm<bool> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::Bool); }
};
template <>
struct BindingForm<std::int32_t> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::I32); }
};
template <>
struct BindingForm<std::uint32_t> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::U32); }
};
template <>
struct BindingForm<std::int64_t> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::I64); }
};
template <>
struct BindingForm<double> {
  static BindingType type(TypeRegistry&) { return BindingType::of(BindingType::Kind::F64); }
};
template <>
struct BindingForm<GenericParam> {
  static BindingType type(TypeRegistry&) { return BindingType::generic("T"); }
};
template <class X>
struct BindingForm<std::optional<X>> {
  static BindingType type(TypeRegistry& registry) { return BindingType::nullable(BindingForm<X>::type(registry)); }
};
template <class X>
struct BindingForm<std::vector<X>> {
  static BindingType type(TypeRegistry& registry) { return BindingType::list(BindingForm<X>::type(registry)); }
};
template <class T>
struct JsonList;  // records/json.hpp
template <class X>
struct BindingForm<JsonList<X>> : BindingForm<std::vector<X>> {};

namespace detail {

template <class T>
std::uint64_t type_id() {
  return static_cast<std::uint64_t>(typeid(T).hash_code());
}

template <Record T>
RecordDefinition record_definition(TypeRegistry& registry) {
  RecordDefinition definition;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    using D = decltype(member);
    definition.fields.push_back({std::string(MemberNames<T, D>::key), BindingForm<MemberType<T, D>>::type(registry)});
  });
  return definition;
}

}  // namespace detail

template <Record T>
struct BindingForm<T> {
  static BindingType type(TypeRegistry& registry) {
    if constexpr (GenericRecord<T>) {
      using Form = typename T::quillon_generic_form;
      // The argument is registered before the generic type itself.
      std::vector<BindingType> arguments{BindingForm<typename T::quillon_generic_argument>::type(registry)};
      return registry.refer(type_info_of<Form>(), detail::type_id<Form>(), {"T"},
                            [](TypeRegistry& r) { return Definition(detail::record_definition<Form>(r)); },
                            std::move(arguments));
    } else {
      return registry.refer(type_info_of<T>(), detail::type_id<T>(), {},
                            [](TypeRegistry& r) { return Definition(detail::record_definition<T>(r)); }, {});
    }
  }
};

template <ValueSet T>
struct BindingForm<T> {
  static BindingType type(TypeRegistry& registry) {
    return registry.refer(type_info_of<T>(), detail::type_id<T>(), {},
                          [](TypeRegistry&) {
                            ValueSetDefinition definition;
                            boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto variant) {
                              definition.variants.push_back({variant.name, std::nullopt});
                            });
                            return Definition(std::move(definition));
                          },
                          {});
  }
};

template <class T>
BindingType binding_type(TypeRegistry& registry) {
  return BindingForm<T>::type(registry);
}

// The TypeScript text of a binding type: string, number, boolean, "X | null", "X[]", a name
// with its generic arguments ("PaginatedResponse<PatientMini>"), or the parameter T.
std::string ts_type(const BindingType& type);

// export type Name<T> = { key: type, key: type };
// export type Locale = "en" | "ar";
std::string ts_declaration(const NamedType& type);

// The declaration of one named record or value set, from a registry of its own.
template <class T>
std::string ts_declaration() {
  TypeRegistry registry;
  const BindingType reference = binding_type<T>(registry);
  return ts_declaration(*registry.find(reference.name));
}

}  // namespace quillon::records
