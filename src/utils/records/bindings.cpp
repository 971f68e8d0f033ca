/*
 * Collects descriptions of C++ types and renders them as TypeScript. TypeRegistry::refer stores a
 * named type once, running a build callback that may call refer again for the types it mentions,
 * and hands back a reference by name. ts_type renders a use of a type and ts_declaration its whole
 * export line. Since a reference renders as a bare name, the declaration of that type has to be
 * written separately.
 */
#include "utils/records/bindings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "utils/json/writer.hpp"

namespace quillon::records {

BindingType TypeRegistry::refer(const TypeInfo& info, std::uint64_t id, std::vector<std::string> generics,
                                const Build& build, std::vector<BindingType> arguments) {
  Key key{std::string(info.name), id};
  // For a known key, `generics` and `build` are ignored and only the reference is made.
  if (!types_.contains(key)) {
    NamedType named;
    named.name = key.first;
    named.id = id;
    named.module = module_of(info.where.file_name());
    named.line = info.where.line();
    named.column = info.where.column();
    named.generics = std::move(generics);
    // The entry goes in before build runs, so a type that mentions itself finds its key here;
    // otherwise the recursion would not end.
    types_.emplace(key, std::move(named));
    // std::map keeps references stable while the build inserts other types.
    Definition definition = build(*this);
    types_.at(key).definition = std::move(definition);
    // Appended after build, so types first met inside it come earlier in the order than the type
    // that uses them.
    completion_order_.push_back(key);
  }
  return BindingType::reference(std::move(key.first), std::move(arguments));
}

const NamedType* TypeRegistry::find(std::string_view name) const {
  // 0 is the lowest id, so this lands on the first entry of that name; if several ids share the
  // name, the lowest one is returned. An unknown name gives null.
  const auto it = types_.lower_bound(Key{std::string(name), 0});
  return it != types_.end() && it->first.first == name ? &it->second : nullptr;
}

std::string module_of(std::string_view file) {
  std::string path(file);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (const auto at = path.rfind("/src/"); at != std::string::npos) {
    path.erase(0, at + 1);
  }
  const auto slash = path.rfind('/');
  // A dot counts as the start of an extension only after the last slash, so "v1.2/file" stays
  // whole.
  if (const auto dot = path.rfind('.'); dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    path.erase(dot);
  }
  return path;
}

namespace {

// ASCII only, with digits allowed after the first character: "a1" passes, "1a" and "max-size" do
// not and are written as strings by ts_key.
bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string ts_key(std::string_view key) {
  if (is_identifier(key)) return std::string(key);
  std::string quoted;
  json::write_string(quoted, key);
  return quoted;
}

std::string ts_generics(const std::vector<std::string>& generics) {
  if (generics.empty()) return "";
  return fmt::format("<{}>", fmt::join(generics, ", "));
}

}  // namespace

std::string ts_type(const BindingType& type) {
  using Kind = BindingType::Kind;
  switch (type.kind) {
    case Kind::String: return "string";
    case Kind::Bool: return "boolean";
    case Kind::I32:
    case Kind::U32:
    case Kind::I64:
    case Kind::F64: return "number";
    // The union has no parentheses of its own; the List case adds them where they matter.
    case Kind::Nullable: return ts_type(type.arguments.at(0)) + " | null";
    case Kind::List: {
      const BindingType& element = type.arguments.at(0);
      const std::string inner = ts_type(element);
      // A nullable string element gives "(string | null)[]". Without the parentheses, TypeScript
      // would read "string | null[]" as a string or an array of nulls.
      return element.kind == Kind::Nullable ? "(" + inner + ")[]" : inner + "[]";
    }
    case Kind::Reference: {
      if (type.arguments.empty()) return type.name;
      std::vector<std::string> arguments;
      for (const BindingType& argument : type.arguments) arguments.push_back(ts_type(argument));
      return fmt::format("{}<{}>", type.name, fmt::join(arguments, ", "));
    }
    case Kind::Generic: return type.name;
  }
  return "unknown";
}

std::string ts_declaration(const NamedType& type) {
  std::string body;
  if (const auto* record = std::get_if<RecordDefinition>(&type.definition)) {
    if (record->fields.empty()) {
      // An empty object type "{}" would accept almost any value in TypeScript; this form allows no
      // properties.
      body = "Record<string, never>";
    } else {
      std::vector<std::string> fields;
      for (const BindingField& field : record->fields) {
        fields.push_back(fmt::format("{}: {}", ts_key(field.key), ts_type(field.type)));
      }
      body = fmt::format("{{ {} }}", fmt::join(fields, ", "));
    }
  } else if (const auto* value_set = std::get_if<ValueSetDefinition>(&type.definition)) {
    std::vector<std::string> variants;
    for (const BindingVariant& variant : value_set->variants) {
      std::string name;
      json::write_string(name, variant.name);
      if (variant.content) {
        // A variant with content is an object with the variant's name as its one key, and one
        // without is a string literal, as in "Idle" | { Failed: string }.
        variants.push_back(fmt::format("{{ {}: {} }}", ts_key(variant.name), ts_type(*variant.content)));
      } else {
        variants.push_back(std::move(name));
      }
    }
    // A set without variants has no possible value, which is what "never" says.
    body = variants.empty() ? "never" : fmt::format("{}", fmt::join(variants, " | "));
  } else if (const auto* tuple = std::get_if<TupleDefinition>(&type.definition)) {
    std::vector<std::string> elements;
    for (const BindingType& element : tuple->elements) elements.push_back(ts_type(element));
    // A tuple of one element is rendered as the element itself, "string" and not "[string]"; an
    // empty one gives "[]".
    body = elements.size() == 1 ? elements.front() : fmt::format("[{}]", fmt::join(elements, ", "));
  } else {
    body = "unknown";
  }
  // With two generics this gives, for example, "export type Pair<A, B> = [A, B];".
  return fmt::format("export type {}{} = {};", type.name, ts_generics(type.generics), body);
}

}  // namespace quillon::records
