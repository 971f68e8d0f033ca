#include "core/handlers/commands.hpp"

#include <string>
#include <unordered_map>

#include "atoms/allergies/commands.hpp"
#include "atoms/base/commands.hpp"
#include "atoms/chronic_illnesses/commands.hpp"
#include "atoms/complaints/commands.hpp"
#include "atoms/diagnoses/commands.hpp"
#include "atoms/drugs/commands.hpp"
#include "atoms/hospitals/commands.hpp"
#include "atoms/settings/commands.hpp"
#include "atoms/signs/commands.hpp"
#include "atoms/surgeries/commands.hpp"
#include "atoms/symptoms/commands.hpp"
#include "atoms/systems/commands.hpp"
#include "atoms/tests/commands.hpp"
#include "core/com/commands.hpp"

namespace quillon::handlers {
namespace {

// THE declaration of every command, in catalogue order: the modules alphabetically (base holds
// the general commands, settings the settings commands), each module's commands in their order.
// A new command is one line here and its function in its entity's commands.cpp. The numbers are
// the catalogue positions.
constexpr CommandEntry kCommands[] = {
    // allergies
    command<&allergies_list>("allergies_list", "search", "page"),  // 1
    command<&allergies_create>("allergies_create", "data"),  // 2
    command<&allergies_update>("allergies_update", "data"),  // 3
    command<&allergies_delete>("allergies_delete", "id"),  // 4
    command<&allergies_list_all>("allergies_list_all"),  // 5
    // base
    command<&app_data>("app_data"),  // 6
    command<&ring>("ring"),  // 7
    command<&export_backup>("export_backup"),  // 8
    command<&restore_backup>("restore_backup", "filePath"),  // 9
    command<&discover_secretary>("discover_secretary"),  // 10
    command<&send_message>("send_message", "message"),  // 11
    command<&clear_chat>("clear_chat"),  // 12
    command<&send_empty_session_state>("send_empty_session_state"),  // 13
    // chronic_illnesses
    command<&chronic_illnesses_list>("chronic_illnesses_list", "search", "page"),  // 15
    command<&chronic_illnesses_create>("chronic_illnesses_create", "data"),  // 16
    command<&chronic_illnesses_update>("chronic_illnesses_update", "data"),  // 17
    command<&chronic_illnesses_delete>("chronic_illnesses_delete", "id"),  // 18
    command<&chronic_illnesses_list_all>("chronic_illnesses_list_all"),  // 19
    // complaints
    command<&complaints_list>("complaints_list", "search", "page"),  // 20
    command<&complaints_list_all>("complaints_list_all"),  // 21
    command<&complaints_create>("complaints_create", "data"),  // 22
    command<&complaints_update>("complaints_update", "data"),  // 23
    command<&complaints_delete>("complaints_delete", "id"),  // 24
    // diagnoses
    command<&diagnoses_list>("diagnoses_list", "search", "page"),  // 25
    command<&diagnoses_list_all>("diagnoses_list_all"),  // 26
    command<&diagnoses_create>("diagnoses_create", "data"),  // 27
    command<&diagnoses_update>("diagnoses_update", "data"),  // 28
    command<&diagnoses_delete>("diagnoses_delete", "id"),  // 29
    // drugs
    command<&drugs_list>("drugs_list", "search", "page"),  // 30
    command<&drugs_create>("drugs_create", "data"),  // 31
    command<&drugs_update>("drugs_update", "data"),  // 32
    command<&drugs_delete>("drugs_delete", "id"),  // 33
    command<&drugs_list_all>("drugs_list_all"),  // 34
    // hospitals
    command<&hospitals_list>("hospitals_list", "search", "page"),  // 40
    command<&hospitals_list_all>("hospitals_list_all"),  // 41
    command<&hospitals_create>("hospitals_create", "data"),  // 42
    command<&hospitals_update>("hospitals_update", "data"),  // 43
    command<&hospitals_delete>("hospitals_delete", "id"),  // 44
    // settings
    command<&get_settings>("get_settings"),                                      // 78
    command<&set_settings>("set_settings", "data"),                              // 79
    command<&set_settings_patient_fields>("set_settings_patient_fields", "data"),  // 80
    command<&get_rx_settings>("get_rx_settings"),                                // 81
    command<&set_rx_settings>("set_rx_settings", "data"),                        // 82
    command<&upload_template>("upload_template", "path"),                        // 83
    command<&set_locale>("set_locale", "locale"),                                // 84
    // signs
    command<&signs_list>("signs_list", "search", "page"),  // 85
    command<&signs_list_all>("signs_list_all"),  // 86
    command<&signs_create>("signs_create", "data"),  // 87
    command<&signs_update>("signs_update", "data"),  // 88
    command<&signs_delete>("signs_delete", "id"),  // 89
    // surgeries
    command<&surgeries_list>("surgeries_list", "models", "page"),  // 90
    command<&surgeries_list_all>("surgeries_list_all"),  // 91
    command<&surgeries_create>("surgeries_create", "data"),  // 92
    command<&surgeries_update>("surgeries_update", "data"),  // 93
    command<&surgeries_delete>("surgeries_delete", "id"),  // 94
    // symptoms
    command<&symptoms_set_symptom_is_active>("symptoms_set_symptom_is_active", "id", "isActive"),  // 95
    // systems
    command<&systems_list>("systems_list"),  // 96
    command<&systems_set_system_is_active>("systems_set_system_is_active", "id", "isActive"),  // 97
    command<&systems_seed_systems>("systems_seed_systems", "data"),  // 98
    // tests
    command<&tests_list>("tests_list", "search", "page"),  // 99
    command<&tests_create>("tests_create", "data"),  // 100
    command<&tests_update>("tests_update", "data"),  // 101
    command<&tests_delete>("tests_delete", "id"),  // 102
    command<&tests_list_all>("tests_list_all"),  // 103
    // visits
    command<&visits_open_from_secretary>("visits_open_from_secretary", "appointmentId"),  // 113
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
