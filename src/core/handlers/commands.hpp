#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/handlers/command.hpp"

namespace quillon::handlers {

// Every command, in catalogue order.
std::span<const CommandEntry> command_table();

// The command of exactly this name (case-sensitive, no trimming), or nothing.
const CommandEntry* find_command(std::string_view name);

// The descriptor of every command in catalogue order; the named types of their arguments and
// replies enter `registry` on the way.
std::vector<CommandDescriptor> command_types(records::TypeRegistry& registry);

}  // namespace quillon::handlers
