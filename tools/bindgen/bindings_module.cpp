#include "bindings_module.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/events/events.hpp"
#include "core/handlers/commands.hpp"

namespace quillon::bindgen {
namespace {

using handlers::CommandDescriptor;
using records::ts_type;

constexpr std::string_view kHeader = R"(// Written by tools/bindgen from the command, record and event declarations of the back end.
// Do not edit: change the declarations and run the generator (cmake --build <dir> --target bindings).

import {
  emit as __emit,
  invoke as __invoke,
  listen as __listen,
  once as __once,
  type EventCallback as __EventCallback,
  type UnlistenFn as __UnlistenFn,
  type WindowHandle as __WindowHandle,
} from "./ipc";

)";

constexpr std::string_view kHelpers = R"(
/** The outcome of a command whose failure is part of its reply. */
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

type __EventObj__<T> = {
  listen: (handler: __EventCallback<T>) => Promise<__UnlistenFn>;
  once: (handler: __EventCallback<T>) => Promise<__UnlistenFn>;
  emit: (payload: T) => Promise<void>;
};

type __Events__<T> = { [K in keyof T]: __EventObj__<T[K]> & ((handle: __WindowHandle) => __EventObj__<T[K]>) };

// Each read of a key makes a fresh accessor bound to that key's event name.
function __makeEvents__<T extends Record<string, unknown>>(mappings: Record<keyof T, string>): __Events__<T> {
  return new Proxy({} as __Events__<T>, {
    get: (_, key) => {
      const name = mappings[key as keyof T];
      return new Proxy(() => {}, {
        apply: (_target, _this, [handle]: [__WindowHandle]) => ({
          listen: (handler: __EventCallback<unknown>) => handle.listen(name, handler),
          once: (handler: __EventCallback<unknown>) => handle.once(name, handler),
          emit: (payload: unknown) => handle.emit(name, payload),
        }),
        get: (_target, member) => {
          switch (member) {
            case "listen":
              return (handler: __EventCallback<unknown>) => __listen(name, handler);
            case "once":
              return (handler: __EventCallback<unknown>) => __once(name, handler);
            case "emit":
              return (payload: unknown) => __emit(name, payload);
            default:
              return undefined;
          }
        },
      });
    },
  });
}
)";

// chronic_illnesses_list_all -> chronicIllnessesListAll
std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string wrapper(const CommandDescriptor& command) {
  std::vector<std::string> parameters;
  std::vector<std::string> keys;
  for (const auto& argument : command.arguments) {
    parameters.push_back(fmt::format("{}: {}", argument.key, ts_type(argument.type)));
    keys.push_back(argument.key);
  }
  const std::string arguments = keys.empty() ? "" : fmt::format(", {{ {} }}", fmt::join(keys, ", "));
  const std::string head = fmt::format("  async {}({})", camel_case(command.name), fmt::join(parameters, ", "));
  if (command.failure) {
    const std::string data = command.reply ? ts_type(*command.reply) : "null";
    const std::string error = ts_type(*command.failure);
    return fmt::format(
        "{}: Promise<Result<{}, {}>> {{\n"
        "    try {{\n"
        "      return {{ status: \"ok\", data: await __invoke<{}>(\"{}\"{}) }};\n"
        "    }} catch (e) {{\n"
        "      if (e instanceof globalThis.Error) throw e;\n"
        "      return {{ status: \"error\", error: e as {} }};\n"
        "    }}\n"
        "  }},\n",
        head, data, error, data, command.name, arguments, error);
  }
  if (!command.reply) {
    return fmt::format("{}: Promise<void> {{\n    await __invoke<null>(\"{}\"{});\n  }},\n", head, command.name,
                       arguments);
  }
  const std::string reply = ts_type(*command.reply);
  return fmt::format("{}: Promise<{}> {{\n    return await __invoke<{}>(\"{}\"{});\n  }},\n", head, reply, reply,
                     command.name, arguments);
}

}  // namespace

std::string bindings_module_text() {
  records::TypeRegistry registry;
  // The events first, then the commands: the order in which start-up fills the registry.
  const events::EventCollection event_list = events::register_events();
  events::register_event_types(event_list, registry);
  const std::vector<CommandDescriptor> commands = handlers::command_types(registry);

  std::string text(kHeader);
  text += "export const commands = {\n";
  for (const CommandDescriptor& command : commands) text += wrapper(command);
  text += "};\n\n";

  std::vector<events::EventDescriptor> by_key;
  for (const auto& [name, event] : event_list.by_name()) by_key.push_back(event);
  std::ranges::sort(by_key, {}, &events::EventDescriptor::key);
  text += "export const events = __makeEvents__<{\n";
  for (const auto& event : by_key) fmt::format_to(std::back_inserter(text), "  {}: {};\n", event.key(), event.type_name);
  text += "}>({\n";
  for (const auto& event : by_key) fmt::format_to(std::back_inserter(text), "  {}: \"{}\",\n", event.key(), event.name);
  text += "});\n\n";

  for (const auto& [key, type] : registry.types()) {
    text += records::ts_declaration(type);
    text += '\n';
  }
  text += kHelpers;
  return text;
}

}  // namespace quillon::bindgen
