#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/handlers/dispatch.hpp"
#include "utils/records/records.hpp"

// How a command is declared: its name, the keys of its arguments in order, and its function
// `Reply fn(AppHandle&, Arg1, Arg2, ...)`, from which the argument and reply types are taken.
//
//   command<&set_locale>("set_locale", "locale")
//
// The dispatcher reads the arguments and writes the reply from that one entry, and the bindings
// generator describes the command from it.
namespace quillon {

class AppHandle;

// The declared reply of a command whose failure is part of its contract: success carries
// nothing, a failure carries a value with which the call is rejected as it is.
template <class Failure>
class CommandResult {
 public:
  static CommandResult ok() { return CommandResult(); }
  static CommandResult failed(Failure failure) {
    CommandResult result;
    result.failure_ = std::move(failure);
    return result;
  }

  const std::optional<Failure>& failure() const { return failure_; }

 private:
  std::optional<Failure> failure_;
};

namespace handlers {

// The most arguments a command takes.
inline constexpr std::size_t kMaxArguments = 5;

struct ArgumentDescriptor {
  std::string key;
  records::BindingType type;
};

// A command as the bindings see it.
struct CommandDescriptor {
  std::string name;
  std::vector<ArgumentDescriptor> arguments;
  // The reply's type; nothing when the command replies nothing (null on the wire).
  std::optional<records::BindingType> reply;
  // Set only for a result reply: the type of the failure value.
  std::optional<records::BindingType> failure;
};

struct CommandEntry;

// Runs one call of the command: reads the arguments (an argument that cannot be read throws
// records::ArgumentError with the complete rejection text), does the work (any failure
// escapes) and gives the answer.
using RunCommand = CommandAnswer (*)(AppHandle& app, const nlohmann::json& arguments, const CommandEntry& entry);
using DescribeCommand = CommandDescriptor (*)(records::TypeRegistry& registry, const CommandEntry& entry);

struct CommandEntry {
  std::string_view name;
  std::array<std::string_view, kMaxArguments> keys{};
  std::size_t arity = 0;
  RunCommand run = nullptr;
  DescribeCommand describe = nullptr;

  constexpr std::span<const std::string_view> argument_keys() const { return {keys.data(), arity}; }
};

namespace detail {

template <class F>
struct Signature;

template <class R, class... A>
struct Signature<R (*)(AppHandle&, A...)> {
  using Reply = R;
  using Arguments = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t kArity = sizeof...(A);
};

template <class T>
inline constexpr bool kIsCommandResult = false;
template <class F>
inline constexpr bool kIsCommandResult<CommandResult<F>> = true;

template <class Arguments>
struct ArgumentReader;

template <class... A>
struct ArgumentReader<std::tuple<A...>> {
  template <std::size_t... I>
  static std::tuple<A...> read(const nlohmann::json& arguments, const CommandEntry& entry,
                               std::index_sequence<I...>) {
    // A braced list is evaluated left to right: the first argument that fails is reported.
    return std::tuple<A...>{records::read_argument<A>(arguments, entry.name, entry.keys[I])...};
  }

  template <std::size_t... I>
  static void describe(records::TypeRegistry& registry, const CommandEntry& entry, CommandDescriptor& descriptor,
                       std::index_sequence<I...>) {
    (descriptor.arguments.push_back({std::string(entry.keys[I]), records::binding_type<A>(registry)}), ...);
  }
};

template <class Reply>
CommandAnswer answer_of(const Reply& reply) {
  if constexpr (kIsCommandResult<Reply>) {
    if (reply.failure()) return {false, records::to_json_text(*reply.failure())};
    return {true, "null"};
  } else {
    return {true, records::to_json_text(reply)};
  }
}

template <auto Fn>
CommandAnswer run(AppHandle& app, const nlohmann::json& arguments, const CommandEntry& entry) {
  using S = Signature<decltype(Fn)>;
  using Reader = ArgumentReader<typename S::Arguments>;
  auto values = Reader::read(arguments, entry, std::make_index_sequence<S::kArity>());
  if constexpr (std::is_void_v<typename S::Reply>) {
    std::apply([&](auto&&... value) { Fn(app, std::move(value)...); }, std::move(values));
    return {true, "null"};
  } else {
    return answer_of(std::apply([&](auto&&... value) { return Fn(app, std::move(value)...); }, std::move(values)));
  }
}

template <class Reply>
struct ReplyDescription {
  static void describe(records::TypeRegistry& registry, CommandDescriptor& descriptor) {
    descriptor.reply = records::binding_type<Reply>(registry);
  }
};
template <>
struct ReplyDescription<void> {
  static void describe(records::TypeRegistry&, CommandDescriptor&) {}
};
template <class Failure>
struct ReplyDescription<CommandResult<Failure>> {
  static void describe(records::TypeRegistry& registry, CommandDescriptor& descriptor) {
    descriptor.failure = records::binding_type<Failure>(registry);
  }
};

template <auto Fn>
CommandDescriptor describe(records::TypeRegistry& registry, const CommandEntry& entry) {
  using S = Signature<decltype(Fn)>;
  CommandDescriptor descriptor;
  descriptor.name = std::string(entry.name);
  // The arguments first, then the reply: the order in which their types enter the registry.
  ArgumentReader<typename S::Arguments>::describe(registry, entry, descriptor, std::make_index_sequence<S::kArity>());
  ReplyDescription<std::remove_cvref_t<typename S::Reply>>::describe(registry, descriptor);
  return descriptor;
}

// A key travels as written: lower camel case, no "_".
consteval bool is_camel_case_key(std::string_view key) {
  if (key.empty() || key.front() < 'a' || key.front() > 'z') return false;
  for (const char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

}  // namespace detail

// One line of the command table. The number of keys must match the function's arguments.
template <auto Fn, class... Keys>
consteval CommandEntry command(std::string_view name, Keys... keys) {
  using S = detail::Signature<decltype(Fn)>;
  static_assert(sizeof...(Keys) == S::kArity, "a command needs exactly one key per argument");
  static_assert(S::kArity <= kMaxArguments);
  CommandEntry entry{name, {std::string_view(keys)...}, sizeof...(Keys), &detail::run<Fn>, &detail::describe<Fn>};
  for (const std::string_view key : entry.argument_keys()) {
    // Not a constant expression: a key that is not camelCase stops the build here.
    if (!detail::is_camel_case_key(key)) throw "argument keys are lower camel case";
  }
  return entry;
}

// Whether every name of the table is different.
consteval bool names_are_distinct(std::span<const CommandEntry> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].name == table[j].name) return false;
    }
  }
  return true;
}

}  // namespace handlers
}  // namespace quillon
