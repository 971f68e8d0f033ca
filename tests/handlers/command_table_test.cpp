/*
 * Pins down the command table as data, without running a command. It checks the names, their order
 * and argument keys, then exact lookup by name, then the binding types given for arguments,
 * replies and failures. The type test depends on an order of calls: command_types both returns the
 * descriptors and fills the registry passed to it, so the registry is read only afterwards. The
 * comparisons are exact in both directions, so adding, renaming or moving a command or a record
 * means changing the expected lists as well.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/events/events.hpp"
#include "core/handlers/commands.hpp"

namespace quillon {
namespace {

using records::BindingType;
using Kind = records::BindingType::Kind;

// Flattens each entry to one line of text, so that a single comparison covers the name, the keys
// and the order of both.
TEST(CommandTable, HoldsTheCommandsInCatalogueOrderWithTheirKeys) {
  std::vector<std::string> lines;
  for (const auto& entry : handlers::command_table()) {
    std::string line(entry.name);
    // Each key is added after a space in declared order. An entry named allergies_list with the
    // keys search and page becomes "allergies_list search page", and an entry without keys stays a
    // bare name.
    for (const auto key : entry.argument_keys()) line += " " + std::string(key);
    lines.push_back(line);
  }
  // Compares the whole list, so a missing, extra, renamed or moved command fails, and so does a
  // changed key. Key order is part of the check because arguments are read in declared order,
  // which decides the argument a rejection names when several are wrong. It differs between
  // similar commands: patients_list takes page before search, while allergies_list takes search
  // before page. Keys are matched by exact case, so `filePath` and `patientId` are spelled here
  // just as a caller must send them.
  EXPECT_EQ(lines, (std::vector<std::string>{"allergies_list search page",
                                             "allergies_create data",
                                             "allergies_update data",
                                             "allergies_delete id",
                                             "allergies_list_all",
                                             "app_data",
                                             "ring",
                                             "export_backup",
                                             "restore_backup filePath",
                                             "discover_secretary",
                                             "send_message message",
                                             "clear_chat",
                                             "send_empty_session_state",
                                             "upload_data filePath dataType",
                                             "chronic_illnesses_list search page",
                                             "chronic_illnesses_create data",
                                             "chronic_illnesses_update data",
                                             "chronic_illnesses_delete id",
                                             "chronic_illnesses_list_all",
                                             "complaints_list search page",
                                             "complaints_list_all",
                                             "complaints_create data",
                                             "complaints_update data",
                                             "complaints_delete id",
                                             "diagnoses_list search page",
                                             "diagnoses_list_all",
                                             "diagnoses_create data",
                                             "diagnoses_update data",
                                             "diagnoses_delete id",
                                             "drugs_list search page",
                                             "drugs_create data",
                                             "drugs_update data",
                                             "drugs_delete id",
                                             "drugs_list_all",
                                             "frequencies_list",
                                             "frequencies_create data",
                                             "frequencies_seed data",
                                             "frequencies_update data",
                                             "frequencies_delete id",
                                             "hospitals_list search page",
                                             "hospitals_list_all",
                                             "hospitals_create data",
                                             "hospitals_update data",
                                             "hospitals_delete id",
                                             "instructions_list",
                                             "instructions_retrieve id",
                                             "instructions_create data",
                                             "instructions_update data",
                                             "instructions_delete id",
                                             "medications_list page search sortBy",
                                             "medications_list_all sortBy",
                                             "medications_create data",
                                             "medications_update data",
                                             "medications_delete id",
                                             "medications_statistics",
                                             "operations_list page status sortBy search duration",
                                             "operations_find_one id",
                                             "operations_create data",
                                             "operations_update data",
                                             "operations_delete id",
                                             "operations_postpone id datetime",
                                             "operations_set_status id status",
                                             "operations_statistics",
                                             "papers_list patientId",
                                             "papers_create data",
                                             "papers_delete id",
                                             "papers_upload data",
                                             "patients_list page search sortBy",
                                             "patients_retrieve id",
                                             "patients_create data openSession",
                                             "patients_update data",
                                             "patients_delete id",
                                             "patients_statistics",
                                             "premade_prescriptions_list",
                                             "premade_prescriptions_create data",
                                             "premade_prescriptions_update data",
                                             "premade_prescriptions_delete id",
                                             "get_settings",
                                             "set_settings data",
                                             "set_settings_patient_fields data",
                                             "get_rx_settings",
                                             "set_rx_settings data",
                                             "upload_template path",
                                             "set_locale locale",
                                             "signs_list search page",
                                             "signs_list_all",
                                             "signs_create data",
                                             "signs_update data",
                                             "signs_delete id",
                                             "surgeries_list models page",
                                             "surgeries_list_all",
                                             "surgeries_create data",
                                             "surgeries_update data",
                                             "surgeries_delete id",
                                             "symptoms_set_symptom_is_active id isActive",
                                             "systems_list",
                                             "systems_set_system_is_active id isActive",
                                             "systems_seed_systems data",
                                             "tests_list search page",
                                             "tests_create data",
                                             "tests_update data",
                                             "tests_delete id",
                                             "tests_list_all",
                                             "visits_get_session id",
                                             "visits_active_session",
                                             "visits_list page sortBy duration search",
                                             "visits_today_visits datetime",
                                             "visits_patient_visits patientId",
                                             "visits_create data",
                                             "visits_open id",
                                             "visits_statistics",
                                             "visits_finance_query queries",
                                             "visits_open_from_secretary appointmentId",
                                             "visits_set_price id price",
                                             "visits_set_vital_sign id field value",
                                             "visits_set_body_measurement id field value",
                                             "visits_set_report id report",
                                             "visits_set_tests id tests note",
                                             "visits_set_complaints id visitsComplaints",
                                             "visits_get_complaints id",
                                             "visits_set_present_ill_history id presentIllHistory",
                                             "visits_set_positive_signs id signsNames",
                                             "visits_set_negative_signs id signsNames",
                                             "visits_set_examination_note id note",
                                             "visits_set_diagnoses id diagnosesNames",
                                             "visits_set_return_date id returnDate",
                                             "visits_set_diagnoses_note id diagnosesNote",
                                             "visits_close_session id",
                                             "visits_pause_session id",
                                             "visits_delete_session id",
                                             "visits_set_system_symptoms id value",
                                             "visits_set_medications id medications",
                                             "visits_set_prescription_note id prescriptionNote",
                                             "visits_tests_statistics duration",
                                             "visits_set_va_value id field value",
                                             "visits_set_iop_value id field value",
                                             "visits_set_eyesight_note_value id value"}));
}

// Covers both sides of the lookup: every name in the table is found, and near misses are not.
TEST(CommandTable, FindsANameExactly) {
  // The entry must be taken by reference, since a copy would have another address and the
  // comparison below would fail.
  for (const auto& entry : handlers::command_table()) {
    // Compares addresses, so the lookup has to return the table's own element and not an equal
    // copy. This also proves the names unique: if two entries shared a name, the lookup could
    // return only one of them, and the check would fail for the other.
    EXPECT_EQ(handlers::find_command(entry.name), &entry);
  }
  using namespace std::string_view_literals;
  // The near misses cover changed case, a trailing space or newline, another spelling, a mere
  // prefix and the empty name. The sv suffix matters for the last one: it keeps all 12 characters,
  // including the zero byte and the x after it. As a plain C string it would end at the zero byte
  // and be found as set_locale.
  for (const auto name : {"App_data"sv, "app_data "sv, "app_data\n"sv, "appData"sv, "app"sv, ""sv, "set_locale\0x"sv}) {
    EXPECT_EQ(handlers::find_command(name), nullptr) << name;
  }
}

// Samples a few commands in detail, then compares the full set of registered type names.
TEST(CommandTable, DescribesArgumentsAndRepliesWithTheirBindingTypes) {
  records::TypeRegistry registry;
  // Must run before the registry is read below, as this call is what puts the types into it.
  const auto descriptors = handlers::command_types(registry);
  // Every table entry needs exactly one descriptor. Asserted first, because the lookups below make
  // little sense on an incomplete list.
  ASSERT_EQ(descriptors.size(), handlers::command_table().size());

  // A list of strings, used twice below: as the type argument of both settings records and as the
  // argument of set_settings_patient_fields.
  const BindingType text_list = BindingType::list(BindingType::of(Kind::String));
  // The return type is written out because a lambda would otherwise deduce a value and copy the
  // descriptor. The result refers into `descriptors`, which must therefore stay unchanged while it
  // is in use.
  const auto find = [&](std::string_view name) -> const handlers::CommandDescriptor& {
    for (const auto& descriptor : descriptors) {
      if (descriptor.name == name) return descriptor;
    }
    // There is no descriptor to refer to for an unknown name, so the lookup throws, which ends the
    // test as a failure.
    throw std::runtime_error("no descriptor");
  };
  EXPECT_EQ(find("app_data").reply, BindingType::reference("AppData"));
  EXPECT_TRUE(find("app_data").arguments.empty());
  // Settings is a generic record, so the reference carries its type argument too. A reference by
  // name alone, as for AppData, would not describe what fills its parameter.
  EXPECT_EQ(find("get_settings").reply, BindingType::reference("Settings", {text_list}));
  EXPECT_EQ(find("get_rx_settings").reply, BindingType::reference("RxSettings", {text_list}));
  const auto& set_locale = find("set_locale");
  // Asserted before element 0 is read, since indexing an empty vector is undefined.
  ASSERT_EQ(set_locale.arguments.size(), 1u);
  EXPECT_EQ(set_locale.arguments[0].key, "locale");
  EXPECT_EQ(set_locale.arguments[0].type, BindingType::reference("Locale"));
  // A command that returns nothing has no reply type at all, although the call itself is still
  // answered, with JSON null.
  EXPECT_FALSE(set_locale.reply);
  // No failure type is listed even though set_locale can be rejected. Ordinary rejections are
  // plain strings, and only a failure value declared in the handler's result type appears here.
  EXPECT_FALSE(set_locale.failure);
  EXPECT_EQ(find("set_settings_patient_fields").arguments[0].type, text_list);
  EXPECT_EQ(find("upload_template").arguments[0].type, BindingType::of(Kind::String));
  // clear_chat alone declares a failure value; its success carries nothing.
  EXPECT_FALSE(find("clear_chat").reply);
  // The declared failure is a record of its own, so it is referred to by name and also has to
  // appear among the registered types below.
  EXPECT_EQ(find("clear_chat").failure, BindingType::reference("Error"));
  EXPECT_FALSE(find("ring").failure);

  // A set, so the order of registration does not matter, and two registry keys whose types share a
  // name count once.
  std::set<std::string> names;
  for (const auto& [key, type] : registry.types()) names.insert(type.name);
  // The records that do not follow the catalogue pattern below. System belongs here because it has
  // no Mini form, and Operation because it also has Full and its own statistics. Names that turn
  // up again in a later group do no harm, as inserting a name twice leaves the set unchanged.
  std::set<std::string> expected{"AppData", "AppPaths", "ConnStatusEnum", "Error", "Locale", "RxSettings", "Settings",
                                  "PaginatedResponse", "System", "Symptom", "SystemCreateOrUpdate",
                                  "Common", "DailyPatient", "FromTo", "Operation", "OperationCreateOrUpdate",
                                  "OperationFull", "OperationMini", "OperationsStatistics", "Paper",
                                  "PaperCreateOrUpdate", "Patient", "PatientCreateOrUpdate", "PatientMini",
                                  "PatientsStatistics", "Frequency", "FrequencyCreateOrUpdate", "Instruction",
                                  "InstructionCreateOrUpdate", "Medication", "MedicationCreateOrUpdate",
                                  "MedicationsStatistics", "PremadePrescription", "PremadePrescriptionCreateOrUpdate",
                                  "PrescriptionItem", "ActiveSession", "DailyVisit", "FinanceQuery", "FinanceResponse",
                                  "Session", "TodayVisits", "Visit", "VisitComplaint", "VisitCreateOrUpdate",
                                  "VisitMini", "VisitsStatistics"};
  // Nine catalogues with three forms each give 27 names. For Allergy these are "Allergy",
  // "AllergyMini" and "AllergyCreateOrUpdate". A new catalogue with the same three forms needs
  // only its base name added here.
  for (const char* catalog : {"Allergy", "ChronicIllness", "Complaint", "Diagnosis", "Drug", "Hospital", "Sign",
                              "Surgery", "Test"}) {
    // The empty suffix yields the base name itself.
    for (const char* suffix : {"", "Mini", "CreateOrUpdate"}) expected.insert(std::string(catalog) + suffix);
  }
  // The visits commands' records.
  expected.insert({"ActiveSession", "Common", "DailyVisit", "FinanceQuery", "FinanceResponse", "FromTo", "OperationMini",
                   "Paper", "Patient", "PrescriptionItem", "Session", "TodayVisits", "Visit", "VisitComplaint",
                   "VisitCreateOrUpdate", "VisitMini", "VisitsStatistics"});
  // The records used by medications, frequencies, instructions and premade prescriptions, kept
  // together as a group. PrescriptionItem and Common also serve other commands, so they occur in
  // more than one group.
  for (const char* record : {"Medication", "MedicationCreateOrUpdate", "MedicationsStatistics", "Common",
                             "Frequency", "FrequencyCreateOrUpdate", "Instruction", "InstructionCreateOrUpdate",
                             "PremadePrescription", "PremadePrescriptionCreateOrUpdate", "PrescriptionItem"}) {
    expected.insert(record);
  }
  // Equality works both ways: a type registered without being listed fails just like a listed type
  // that was never registered.
  EXPECT_EQ(names, expected);
  const auto* settings = registry.find("Settings");
  // The lookup gives a pointer that is null for an unknown name, so the test must stop here before
  // following it.
  ASSERT_NE(settings, nullptr);
  // The record declares one parameter, T. It is the place filled by the list of strings in the
  // reply of get_settings checked above.
  EXPECT_EQ(settings->generics, std::vector<std::string>{"T"});
  // The module path is stored with the type and compared as plain text, so moving the record to
  // another module changes this line too.
  EXPECT_EQ(settings->module, "src/atoms/settings/models");
}

}  // namespace
}  // namespace quillon
