#include "core/handlers/commands.hpp"

#include <string>
#include <unordered_map>

#include "atoms/base/commands.hpp"
#include "atoms/settings/commands.hpp"

namespace quillon::handlers {
namespace {

// THE declaration of every command, in catalogue order: the modules alphabetically (base holds
// the general commands, settings the settings commands), each module's commands in their order.
// A new command is one line here and its function in its entity's commands.cpp. The numbers are
// the catalogue positions.
constexpr CommandEntry kCommands[] = {
    // base
    command<&app_data>("app_data"),                              // 6
    command<&export_backup>("export_backup"),                    // 7
    command<&restore_backup>("restore_backup", "filePath"),      // 8
    // settings
    command<&get_settings>("get_settings"),                                      // 78
    command<&set_settings>("set_settings", "data"),                              // 79
    command<&set_settings_patient_fields>("set_settings_patient_fields", "data"),  // 80
    command<&get_rx_settings>("get_rx_settings"),                                // 81
    command<&set_rx_settings>("set_rx_settings", "data"),                        // 82
    command<&upload_template>("upload_template", "path"),                        // 83
    command<&set_locale>("set_locale", "locale"),                                // 84
};
static_assert(names_are_distinct(kCommands), "two commands share a name");

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  static const auto* const kByName = [] {
    auto* index = new std::unordered_map<std::string_view, const CommandEntry*>();
    for (const CommandEntry& entry : kCommands) index->emplace(entry.name, &entry);
    return index;
  }();
  const auto found = kByName->find(name);
  return found == kByName->end() ? nullptr : found->second;
}

std::vector<CommandDescriptor> command_types(records::TypeRegistry& registry) {
  std::vector<CommandDescriptor> descriptors;
  descriptors.reserve(std::size(kCommands));
  for (const CommandEntry& entry : kCommands) descriptors.push_back(entry.describe(registry, entry));
  return descriptors;
}

}  // namespace quillon::handlers
