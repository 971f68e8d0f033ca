/*
 * Checks the records for medications, frequencies, instructions, premade prescriptions, systems
 * and symptoms against the schema database, JSON and TypeScript. Rows are inserted with SQL, read
 * into records by column name and compared as complete JSON text. Records that contain lists are
 * put together in the test from one query for the head and another for its items. Input records
 * are read from both object and array form, with refusals compared word for word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atoms/frequencies/models.hpp"
#include "atoms/instructions/models.hpp"
#include "atoms/medications/models.hpp"
#include "atoms/premade_prescriptions/models.hpp"
#include "atoms/symptoms/models.hpp"
#include "atoms/systems/models.hpp"
#include "models/model_support.hpp"

namespace quillon {
namespace {

using testing::SchemaDatabase;
using testing::value_error;

TEST(PrescribingRecords, RowsAndWriters) {
  SchemaDatabase db;
  // The instruction content mixes double quotes, a backslash and a newline made with char(10),
  // three characters that JSON must escape. SQLite takes the backslash in a string literal as it
  // stands, so exactly one is stored.
  db.exec(R"(
    INSERT INTO medications (id, name) VALUES ('m1', 'Amoxicillin 500'), ('m2', 'Ibuprofen');
    INSERT INTO frequencies (id, name, shortcut) VALUES ('f1', '1x3', ''), ('f2', '1x2', 'b');
    INSERT INTO premade_prescriptions (id, name) VALUES ('pp1', 'Flu');
    INSERT INTO premade_prescriptions__medications (id, premade_prescription_id, medication_id, frequency, note)
    VALUES ('ppm1', 'pp1', 'm1', '1x3', 'after meals');
    INSERT INTO instructions (id, title, content)
    VALUES ('i1', 'Diet', '<p class="x">Line\</p>' || char(10) || '<p>two</p>');
  )");
  // Counts the visit links of each medication. No visits are inserted, so both counts are 0, and
  // ordering by name makes the array order predictable.
  const auto medications = db.rows<Medication>(R"(
    SELECT m.*, (SELECT COUNT(*) FROM visits__medications l WHERE l.medication_id = m.id) AS mentions
    FROM medications m ORDER BY m.name)");
  EXPECT_EQ(records::to_json_text(medications),
            R"([{"id":"m1","name":"Amoxicillin 500","mentions":0},{"id":"m2","name":"Ibuprofen","mentions":0}])");

  // Prescription items store the text of the frequency, not its id, so the count joins on the
  // name. The single item uses '1x3', giving f1 a count of 1 and f2 a count of 0. Renaming a
  // frequency would detach it from the items counted this way.
  const auto frequencies = db.rows<Frequency>(R"(
    SELECT f.*, (SELECT COUNT(*) FROM premade_prescriptions__medications l WHERE l.frequency = f.name)
      AS premade_prescriptions_mentions
    FROM frequencies f ORDER BY f.id)");
  EXPECT_EQ(records::to_json_text(frequencies),
            R"([{"id":"f1","name":"1x3","shortcut":"","premadePrescriptionsMentions":1},)"
            R"({"id":"f2","name":"1x2","shortcut":"b","premadePrescriptionsMentions":0}])");

  const auto instruction = db.row<Instruction>("SELECT * FROM instructions");
  const std::string instruction_json = records::to_json_text(instruction);
  EXPECT_EQ(instruction_json, R"({"id":"i1","title":"Diet","content":"<p class=\"x\">Line\\</p>\n<p>two</p>"})");
  // Feeds the written JSON back into the input record, so escaping and unescaping must cancel out
  // and return the stored text exactly.
  EXPECT_EQ(records::read_json_text<InstructionCreateOrUpdate>(instruction_json).content, instruction.content);

  // The head row carries only id and name; the items come from a second query and are attached by
  // hand. The id of an item is that of the link row, ppm1, and not that of the medication, m1,
  // while its name is taken from the medications table.
  PremadePrescription premade;
  const auto head = db.row<PremadePrescriptionRow>("SELECT * FROM premade_prescriptions");
  premade.id = head.id;
  premade.name = head.name;
  premade.medications = db.rows<PrescriptionItem>(
      "SELECT l.id, m.name, l.frequency, l.note FROM premade_prescriptions__medications l "
      "JOIN medications m ON m.id = l.medication_id WHERE l.premade_prescription_id = 'pp1'");
  EXPECT_EQ(records::to_json_text(std::vector<PremadePrescription>{premade}),
            R"([{"id":"pp1","name":"Flu","medications":[{"id":"ppm1","name":"Amoxicillin 500","frequency":"1x3",)"
            R"("note":"after meals"}]}])");

  // With nothing to rank, mostCommon is written as an empty array and not as null.
  EXPECT_EQ(records::to_json_text(MedicationsStatistics{2, 1, {}}),
            R"({"medicationsCount":2,"premadePrescriptionsCount":1,"mostCommon":[]})");
  // The table keeps the mentions too; a row without them is refused by name.
  EXPECT_EQ(db.row_error<Medication>("SELECT * FROM medications"), "");
  // Selecting is_deleted does no harm, as undeclared columns are ignored; the refusal comes only
  // from the missing mentions.
  EXPECT_EQ(db.row_error<Medication>("SELECT id, name, is_deleted FROM medications"),
            "no column found for name: mentions");
}

TEST(PrescribingRecords, InputsReadWithTheExactTexts) {
  // Despite its name, label holds the actual error text. The cases use different record types, so
  // each one calls value_error with its own type while the table is built, and only the resulting
  // strings are compared later.
  struct Case {
    std::string label;
    std::string error;
  };
  // An empty expected error means the input is accepted. Extra keys such as mentions are ignored,
  // and an array is read by position if its length is right. When several fields are missing, the
  // first declared one is reported: {} complains about id, not name. Errors inside lists carry no
  // path, so the missing note of a nested item reads like one at the top level. Lists may mix
  // array and object elements, as in the case where the first element passes and the second fails
  // on its name.
  const std::vector<Case> cases = {
      {value_error<MedicationCreateOrUpdate>(R"({"id":"m","name":"n","mentions":4})"), ""},
      {value_error<MedicationCreateOrUpdate>(R"(["m","n"])"), ""},
      {value_error<MedicationCreateOrUpdate>(R"(["m"])"),
       "invalid length 1, expected struct MedicationCreateOrUpdate with 2 elements"},
      {value_error<MedicationCreateOrUpdate>(R"({"name":"n"})"), "missing field `id`"},
      {value_error<MedicationCreateOrUpdate>("{}"), "missing field `id`"},
      {value_error<MedicationCreateOrUpdate>(R"({"id":"m","name":null})"), "invalid type: null, expected a string"},
      {value_error<MedicationCreateOrUpdate>(R"({"id":"m","name":3})"), "invalid type: integer `3`, expected a string"},
      {value_error<PremadePrescriptionCreateOrUpdate>(R"({"id":"p","name":"n","medications":[]})"), ""},
      {value_error<PremadePrescriptionCreateOrUpdate>(R"({"id":"p","name":"n","medications":{}})"),
       "invalid type: map, expected a sequence"},
      {value_error<PremadePrescriptionCreateOrUpdate>(R"({"id":"p","name":"n","medications":null})"),
       "invalid type: null, expected a sequence"},
      {value_error<PremadePrescriptionCreateOrUpdate>(
           R"({"id":"p","name":"n","medications":[{"id":"1","name":"a","frequency":"f"}]})"),
       "missing field `note`"},
      {value_error<PremadePrescriptionCreateOrUpdate>(R"(["p","n"])"),
       "invalid length 2, expected struct PremadePrescriptionCreateOrUpdate with 3 elements"},
      {value_error<FrequencyCreateOrUpdate>(R"({"id":"f","name":"1x3","shortcut":""})"), ""},
      {value_error<FrequencyCreateOrUpdate>(R"({"id":"f","name":"1x3"})"), "missing field `shortcut`"},
      {value_error<FrequencyCreateOrUpdate>(R"(true)"),
       "invalid type: boolean `true`, expected struct FrequencyCreateOrUpdate"},
      {value_error<std::vector<FrequencyCreateOrUpdate>>("[]"), ""},
      {value_error<std::vector<FrequencyCreateOrUpdate>>("{}"), "invalid type: map, expected a sequence"},
      {value_error<std::vector<FrequencyCreateOrUpdate>>(R"([["a","b","c"],{"id":"f","name":1,"shortcut":""}])"),
       "invalid type: integer `1`, expected a string"},
      {value_error<InstructionCreateOrUpdate>(R"(["i","t"])"),
       "invalid length 2, expected struct InstructionCreateOrUpdate with 3 elements"},
      {value_error<InstructionCreateOrUpdate>(R"({"id":"i","title":"t"})"), "missing field `content`"},
  };
  // The index is the only clue to the failing case, because the input text is not kept in the
  // table.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].label, cases[i].error) << "case " << i;
}

TEST(PrescribingRecords, Bindings) {
  EXPECT_EQ(records::ts_declaration<Medication>(),
            "export type Medication = { id: string, name: string, mentions: number };");
  // List elements appear by type name only, so Common is referred to here without its own
  // declaration being part of the string.
  EXPECT_EQ(records::ts_declaration<MedicationsStatistics>(),
            "export type MedicationsStatistics = { medicationsCount: number, premadePrescriptionsCount: number, "
            "mostCommon: Common[] };");
  EXPECT_EQ(records::ts_declaration<PremadePrescriptionCreateOrUpdate>(),
            "export type PremadePrescriptionCreateOrUpdate = { id: string, name: string, "
            "medications: PrescriptionItem[] };");
  EXPECT_EQ(records::ts_declaration<Frequency>(),
            "export type Frequency = { id: string, name: string, shortcut: string, "
            "premadePrescriptionsMentions: number };");
  // The module path keeps the snake_case folder name of the model, although the type name is in
  // camel case.
  EXPECT_EQ(testing::binding_module<PremadePrescription>(), "src/atoms/premade_prescriptions/models");
  EXPECT_EQ(testing::binding_module<Instruction>(), "src/atoms/instructions/models");
}

TEST(SystemRecords, RowsWritersInputsAndBindings) {
  SchemaDatabase db;
  // One inactive and one active row in each table, so a reader that ignored the stored 0 or 1
  // would be noticed. The second system has no symptoms and covers the empty list.
  db.exec(R"(
    INSERT INTO systems (id, name, is_active) VALUES ('s1', 'Respiratory', 0), ('s2', 'Skin', 1);
    INSERT INTO symptoms (id, system_id, label, is_active) VALUES ('y1', 's1', 'Cough', 1), ('y2', 's1', 'Wheeze', 0);
  )");
  // SystemRow has no symptom list, so each system is completed with a query of its own. The
  // selected system_id is not a field of Symptom and does not reach the JSON.
  std::vector<System> systems;
  for (const SystemRow& row : db.rows<SystemRow>("SELECT * FROM systems ORDER BY id")) {
    systems.push_back({row.id, row.name, row.is_active,
                       db.rows<Symptom>("SELECT * FROM symptoms WHERE system_id = '" + row.id + "' ORDER BY id")});
  }
  EXPECT_EQ(records::to_json_text(systems),
            R"([{"id":"s1","name":"Respiratory","isActive":false,"symptoms":[{"id":"y1","label":"Cough","isActive":true},)"
            R"({"id":"y2","label":"Wheeze","isActive":false}]},{"id":"s2","name":"Skin","isActive":true,"symptoms":[]}])");
  EXPECT_EQ(db.row_error<Symptom>("SELECT id, label FROM symptoms"), "no column found for name: is_active");
  // Booleans are read from INTEGER columns only. Text such as 'yes' is not converted but refused
  // with the column name and both types, which differs from the error for a missing column.
  EXPECT_EQ(db.row_error<SystemRow>("SELECT id, name, 'yes' AS is_active FROM systems"),
            "error occurred while decoding column \"is_active\": expected INTEGER, found TEXT");

  // The first seed is an array read by position and the second an object. Symptoms are plain
  // labels in this input, whereas the System record holds full Symptom objects.
  const auto seeds = records::read_json_text<std::vector<SystemCreateOrUpdate>>(
      R"([["s1","Respiratory",["Cough","Wheeze"]],{"id":"s2","name":"Skin","symptoms":[]}])");
  ASSERT_EQ(seeds.size(), 2U);
  EXPECT_EQ(seeds[0].symptoms, (std::vector<std::string>{"Cough", "Wheeze"}));
  EXPECT_TRUE(seeds[1].symptoms.empty());
  EXPECT_EQ(value_error<std::vector<SystemCreateOrUpdate>>(R"([{"id":"s","name":"n","symptoms":[1]}])"),
            "invalid type: integer `1`, expected a string");
  // A list may be empty but not null, so a system without symptoms has to send [].
  EXPECT_EQ(value_error<std::vector<SystemCreateOrUpdate>>(R"([{"id":"s","name":"n","symptoms":null}])"),
            "invalid type: null, expected a sequence");
  // Both id and name are absent; the report stops at id, the one declared first.
  EXPECT_EQ(value_error<SystemCreateOrUpdate>(R"({"symptoms":[]})"), "missing field `id`");
  EXPECT_EQ(value_error<SystemCreateOrUpdate>(R"(["s","n"])"),
            "invalid length 2, expected struct SystemCreateOrUpdate with 3 elements");

  records::TypeRegistry registry;
  // Registering the list type is enough to find System, and Symptom through its field. The
  // declarations are then produced from the registry entries instead of from the types directly.
  records::binding_type<std::vector<System>>(registry);
  EXPECT_EQ(records::ts_declaration(*registry.find("System")),
            "export type System = { id: string, name: string, isActive: boolean, symptoms: Symptom[] };");
  EXPECT_EQ(records::ts_declaration(*registry.find("Symptom")),
            "export type Symptom = { id: string, label: string, isActive: boolean };");
  EXPECT_EQ(registry.find("Symptom")->module, "src/atoms/symptoms/models");
  EXPECT_EQ(records::ts_declaration<SystemCreateOrUpdate>(),
            "export type SystemCreateOrUpdate = { id: string, name: string, symptoms: string[] };");
}

}  // namespace
}  // namespace quillon
