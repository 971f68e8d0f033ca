/*
 * Holds the table that ties each command name to its argument keys and its function, and gives
 * three views of it: the whole table, a lookup by name, and descriptions for the bindings. The
 * table is built at compile time and never changes afterwards. A call goes from find_command to
 * the entry's `run`, which reads the arguments by key, calls the function and writes the answer.
 * The bindings go through command_types and the entry's `describe`, so both sides work from the
 * same keys and signature.
 */
#include "core/handlers/commands.hpp"

#include <string>
#include <unordered_map>

#include "atoms/allergies/commands.hpp"
#include "atoms/base/commands.hpp"
#include "atoms/chronic_illnesses/commands.hpp"
#include "atoms/complaints/commands.hpp"
#include "atoms/diagnoses/commands.hpp"
#include "atoms/drugs/commands.hpp"
#include "atoms/frequencies/commands.hpp"
#include "atoms/hospitals/commands.hpp"
#include "atoms/instructions/commands.hpp"
#include "atoms/medications/commands.hpp"
#include "atoms/operations/commands.hpp"
#include "atoms/papers/commands.hpp"
#include "atoms/patients/commands.hpp"
#include "atoms/premade_prescriptions/commands.hpp"
#include "atoms/settings/commands.hpp"
#include "atoms/signs/commands.hpp"
#include "atoms/surgeries/commands.hpp"
#include "atoms/symptoms/commands.hpp"
#include "atoms/systems/commands.hpp"
#include "atoms/tests/commands.hpp"
#include "atoms/visits/commands.hpp"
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
    command<&upload_data>("upload_data", "filePath", "dataType"),  // 14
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
    // frequencies
    command<&frequencies_list>("frequencies_list"),  // 35
    command<&frequencies_create>("frequencies_create", "data"),  // 36
    command<&frequencies_seed>("frequencies_seed", "data"),  // 37
    command<&frequencies_update>("frequencies_update", "data"),  // 38
    command<&frequencies_delete>("frequencies_delete", "id"),  // 39
    // hospitals
    command<&hospitals_list>("hospitals_list", "search", "page"),  // 40
    command<&hospitals_list_all>("hospitals_list_all"),  // 41
    command<&hospitals_create>("hospitals_create", "data"),  // 42
    command<&hospitals_update>("hospitals_update", "data"),  // 43
    command<&hospitals_delete>("hospitals_delete", "id"),  // 44
    // instructions
    command<&instructions_list>("instructions_list"),  // 45
    command<&instructions_retrieve>("instructions_retrieve", "id"),  // 46
    command<&instructions_create>("instructions_create", "data"),  // 47
    command<&instructions_update>("instructions_update", "data"),  // 48
    command<&instructions_delete>("instructions_delete", "id"),  // 49
    // medications
    command<&medications_list>("medications_list", "page", "search", "sortBy"),  // 50
    command<&medications_list_all>("medications_list_all", "sortBy"),  // 51
    command<&medications_create>("medications_create", "data"),  // 52
    command<&medications_update>("medications_update", "data"),  // 53
    command<&medications_delete>("medications_delete", "id"),  // 54
    command<&medications_statistics>("medications_statistics"),  // 55
    // operations
    command<&operations_list>("operations_list", "page", "status", "sortBy", "search", "duration"),  // 56
    command<&operations_find_one>("operations_find_one", "id"),  // 57
    command<&operations_create>("operations_create", "data"),  // 58
    command<&operations_update>("operations_update", "data"),  // 59
    command<&operations_delete>("operations_delete", "id"),  // 60
    command<&operations_postpone>("operations_postpone", "id", "datetime"),  // 61
    command<&operations_set_status>("operations_set_status", "id", "status"),  // 62
    command<&operations_statistics>("operations_statistics"),  // 63
    // papers
    command<&papers_list>("papers_list", "patientId"),  // 64
    command<&papers_create>("papers_create", "data"),  // 65
    command<&papers_delete>("papers_delete", "id"),  // 66
    command<&papers_upload>("papers_upload", "data"),  // 67
    // patients
    command<&patients_list>("patients_list", "page", "search", "sortBy"),  // 68
    command<&patients_retrieve>("patients_retrieve", "id"),  // 69
    command<&patients_create>("patients_create", "data", "openSession"),  // 70
    command<&patients_update>("patients_update", "data"),  // 71
    command<&patients_delete>("patients_delete", "id"),  // 72
    command<&patients_statistics>("patients_statistics"),  // 73
    // premade_prescriptions
    command<&premade_prescriptions_list>("premade_prescriptions_list"),  // 74
    command<&premade_prescriptions_create>("premade_prescriptions_create", "data"),  // 75
    command<&premade_prescriptions_update>("premade_prescriptions_update", "data"),  // 76
    command<&premade_prescriptions_delete>("premade_prescriptions_delete", "id"),  // 77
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
    command<&visits_get_session>("visits_get_session", "id"),  // 104
    command<&visits_active_session>("visits_active_session"),  // 105
    command<&visits_list>("visits_list", "page", "sortBy", "duration", "search"),  // 106
    command<&visits_today_visits>("visits_today_visits", "datetime"),  // 107
    command<&visits_patient_visits>("visits_patient_visits", "patientId"),  // 108
    command<&visits_create>("visits_create", "data"),  // 109
    command<&visits_open>("visits_open", "id"),  // 110
    command<&visits_statistics>("visits_statistics"),  // 111
    command<&visits_finance_query>("visits_finance_query", "queries"),  // 112
    command<&visits_open_from_secretary>("visits_open_from_secretary", "appointmentId"),  // 113
    command<&visits_set_price>("visits_set_price", "id", "price"),  // 114
    command<&visits_set_vital_sign>("visits_set_vital_sign", "id", "field", "value"),  // 115
    command<&visits_set_body_measurement>("visits_set_body_measurement", "id", "field", "value"),  // 116
    command<&visits_set_report>("visits_set_report", "id", "report"),  // 117
    command<&visits_set_tests>("visits_set_tests", "id", "tests", "note"),  // 118
    command<&visits_set_complaints>("visits_set_complaints", "id", "visitsComplaints"),  // 119
    command<&visits_get_complaints>("visits_get_complaints", "id"),  // 120
    command<&visits_set_present_ill_history>("visits_set_present_ill_history", "id", "presentIllHistory"),  // 121
    command<&visits_set_positive_signs>("visits_set_positive_signs", "id", "signsNames"),  // 122
    command<&visits_set_negative_signs>("visits_set_negative_signs", "id", "signsNames"),  // 123
    command<&visits_set_examination_note>("visits_set_examination_note", "id", "note"),  // 124
    command<&visits_set_diagnoses>("visits_set_diagnoses", "id", "diagnosesNames"),  // 125
    command<&visits_set_return_date>("visits_set_return_date", "id", "returnDate"),  // 126
    command<&visits_set_diagnoses_note>("visits_set_diagnoses_note", "id", "diagnosesNote"),  // 127
    command<&visits_close_session>("visits_close_session", "id"),  // 128
    command<&visits_pause_session>("visits_pause_session", "id"),  // 129
    command<&visits_delete_session>("visits_delete_session", "id"),  // 130
    command<&visits_set_system_symptoms>("visits_set_system_symptoms", "id", "value"),  // 131
    command<&visits_set_medications>("visits_set_medications", "id", "medications"),  // 132
    command<&visits_set_prescription_note>("visits_set_prescription_note", "id", "prescriptionNote"),  // 133
    command<&visits_tests_statistics>("visits_tests_statistics", "duration"),  // 134
    command<&visits_set_va_value>("visits_set_va_value", "id", "field", "value"),  // 135
    command<&visits_set_iop_value>("visits_set_iop_value", "id", "field", "value"),  // 136
    command<&visits_set_eyesight_note_value>("visits_set_eyesight_note_value", "id", "value"),  // 137
};
// Compares each name with all the later ones while compiling, so a duplicate stops the build.
// Without this, the index in find_command would keep the first of two equal names and the second
// command could not be reached, although command_types would still describe both. The check covers
// names alone. It does not compare a name with its function, and keys are matched to arguments by
// position, so two swapped keys such as "id" and "datetime" of operations_postpone would still
// compile.
static_assert(names_are_distinct(kCommands), "two commands share a name");

}  // namespace

// The span points straight into the static table, so it stays valid for the whole run, costs no
// copy and can be read from several threads without a lock. Its order is the order of declaration,
// which is also the order of the descriptors from command_types. Adding a line in the middle
// shifts the index of the entries after it, so a caller should hold on to a name or an entry
// pointer, not to a number.
std::span<const CommandEntry> command_table() { return kCommands; }

// Finds the entry for a name by exact, case-sensitive match and returns null when there is none,
// so the caller must test the result before using it. "set_locale" gives the entry with the single
// key "locale" and arity 1, while "Set_Locale" gives null. The pointer leads into the static
// table: it stays valid until the program ends and must not be deleted. When `run` is called
// through it, the same entry has to be passed along, because `run` takes the command name and the
// keys from that parameter.
const CommandEntry* find_command(std::string_view name) {
  // The index is built on the first call. C++ runs the initialiser of a local static once, even
  // when several threads arrive together; the others wait until it is done. After that the map is
  // only read, and concurrent finds on an unchanged map need no lock.
  static const auto* const kByName = [] {
    // Allocated with new and kept for the life of the process, so no destructor runs at exit and a
    // lookup made during shutdown still finds a whole map. The keys are views of the names in the
    // table, which are string literals, so no text is copied and no key can dangle.
    auto* index = new std::unordered_map<std::string_view, const CommandEntry*>();
    // The loop variable must be a reference. With a copy, `&entry` would be the address of a local
    // that is gone after each round, and the map would be full of dangling pointers.
    for (const CommandEntry& entry : kCommands) index->emplace(entry.name, &entry);
    return index;
  }();
  const auto found = kByName->find(name);
  return found == kByName->end() ? nullptr : found->second;
}

// Describes the commands in table order, so the descriptor at index i belongs to the table entry
// at index i. The one registry is handed to each entry in turn, and within a command the argument
// types enter it before the reply or failure type. Moving a line in the table therefore also
// changes the order in which types reach the registry. No command is run here, which is why no
// AppHandle is needed.
std::vector<CommandDescriptor> command_types(records::TypeRegistry& registry) {
  std::vector<CommandDescriptor> descriptors;
  descriptors.reserve(std::size(kCommands));
  // The entry is passed to its own `describe` because that is a plain function pointer: it knows
  // the command's signature, but the name and keys are stored in the entry. For
  // operations_postpone it pairs "id" with the first argument type and "datetime" with the second.
  // A void function leaves `reply` empty, and one that returns a CommandResult sets `failure` and
  // leaves `reply` empty as well.
  for (const CommandEntry& entry : kCommands) descriptors.push_back(entry.describe(registry, entry));
  return descriptors;
}

}  // namespace quillon::handlers
