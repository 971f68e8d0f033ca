/*
 * Runs one set of checks over nine catalogs whose records differ only in their names and in the
 * key of their count. A template gathers the results for one catalog as plain strings, and a table
 * of cases wraps each instantiation in a std::function, so a single loop can compare them with
 * texts built from the case's names. A second test checks how the records are entered in the type
 * registry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "atoms/allergies/models.hpp"
#include "atoms/chronic_illnesses/models.hpp"
#include "atoms/complaints/models.hpp"
#include "atoms/diagnoses/models.hpp"
#include "atoms/drugs/models.hpp"
#include "atoms/hospitals/models.hpp"
#include "atoms/signs/models.hpp"
#include "atoms/surgeries/models.hpp"
#include "atoms/tests/models.hpp"
#include "models/model_support.hpp"
#include "utils/types.hpp"

namespace quillon {
namespace {

using testing::SchemaDatabase;
using testing::value_error;

// What every catalog's three records must show, gathered per catalog.
struct CatalogOutcome {
  std::string table;
  std::string item_json;         // an item written with a count of 0
  std::string row_item_json;     // an item read from the table with its count column
  std::string input_errors;      // the reader errors of a few inputs, joined with "|"
  // Mini, item and input record, in this order; the modules follow the same order.
  std::vector<std::string> declarations;
  std::vector<std::string> modules;
};

// Does the work that needs the concrete record types. What is the same for all catalogs is checked
// here; what depends on a name or key is returned for the caller to compare.
template <class Mini, class Item, class Input>
CatalogOutcome outcome_of(SchemaDatabase& db, const std::string& table) {
  CatalogOutcome outcome;
  outcome.table = table;
  // Quotes and the backslash must be escaped, while the Arabic letters must come out unchanged.
  outcome.item_json = records::to_json_text(Item{"e1", "Name \"q\" \\ عربي", 0});

  // The count is the item's third member, index 2. Its column name comes from the record's own
  // description, so the cases need not repeat it.
  const std::string count_column(records::MemberNames<Item, boost::mp11::mp_at_c<records::Members<Item>, 2>>::column);
  // x1 is marked deleted and is still expected below: leaving out deleted rows is up to a query,
  // not to the row reader.
  db.exec("INSERT INTO " + table + " (id, name, is_deleted) VALUES ('x1', 'First', 1), ('x2', 'Second', 0)");
  // The list queries select the whole row plus the count, or only the three columns.
  const auto item = db.row<Item>("SELECT *, 7 AS " + count_column + " FROM " + table + " WHERE id = 'x1'");
  outcome.row_item_json = records::to_json_text(item);
  // The rows also carry is_deleted, which the mini record has no member for; surplus columns are
  // ignored.
  const auto minis = db.rows<Mini>("SELECT * FROM " + table + " ORDER BY name");
  EXPECT_EQ(records::to_json_text(minis), R"([{"id":"x1","name":"First"},{"id":"x2","name":"Second"}])") << table;
  // The third column holds a usable number under the wrong name. The error shows that columns are
  // found by name, not by position.
  EXPECT_EQ(db.row_error<Item>("SELECT id, name, 1 AS total FROM " + table),
            "no column found for name: " + count_column)
      << table;

  for (const char* text : {R"({"id":"n1","name":"","visitsCount":3})", R"({"id":"n1"})", R"({"id":null,"name":"a"})",
                           "{}", R"(["n1","a"])", R"(["n1"])", R"(["n1","a","b"])", "5"}) {
    // An accepted input adds an empty text, so it shows as a bare "|". The first input leaves one
    // at the start: an empty name and an unknown key are both allowed.
    outcome.input_errors += value_error<Input>(text) + "|";
  }
  outcome.declarations = {records::ts_declaration<Mini>(), records::ts_declaration<Item>(),
                          records::ts_declaration<Input>()};
  outcome.modules = {testing::binding_module<Mini>(), testing::binding_module<Item>(),
                     testing::binding_module<Input>()};
  return outcome;
}

// Holds one catalog with its types hidden behind `run`, so catalogs of different record types fit
// in one vector.
struct CatalogCase {
  std::string table;
  std::string name;       // the item record's name
  std::string count_key;  // the item's count key
  std::function<CatalogOutcome(SchemaDatabase&)> run;
};

template <class Mini, class Item, class Input>
CatalogCase catalog(std::string table, std::string name, std::string count_key) {
  // The table name is needed twice, in the case and inside the closure, so it is copied; the other
  // two texts are used once and moved. The closure captures by value because it is called long
  // after this parameter is gone.
  return {table, std::move(name), std::move(count_key),
          [table](SchemaDatabase& db) { return outcome_of<Mini, Item, Input>(db, table); }};
}

TEST(CatalogRecords, NineCatalogsShareOneShapeUnderTheirOwnNamesAndCountKeys) {
  const std::vector<CatalogCase> cases = {
      catalog<AllergyMini, Allergy, AllergyCreateOrUpdate>("allergies", "Allergy", "patientsCount"),
      catalog<ChronicIllnessMini, ChronicIllness, ChronicIllnessCreateOrUpdate>("chronic_illnesses", "ChronicIllness",
                                                                                "patientsCount"),
      catalog<DrugMini, Drug, DrugCreateOrUpdate>("drugs", "Drug", "patientsCount"),
      catalog<ComplaintMini, Complaint, ComplaintCreateOrUpdate>("complaints", "Complaint", "visitsCount"),
      catalog<SignMini, Sign, SignCreateOrUpdate>("signs", "Sign", "visitsCount"),
      catalog<DiagnosisMini, Diagnosis, DiagnosisCreateOrUpdate>("diagnoses", "Diagnosis", "visitsCount"),
      // Inside a test body, a bare Test names the fixture base class.
      catalog<TestMini, quillon::Test, TestCreateOrUpdate>("tests", "Test", "mentionCount"),
      catalog<HospitalMini, Hospital, HospitalCreateOrUpdate>("hospitals", "Hospital", "operationsCount"),
      catalog<SurgeryMini, Surgery, SurgeryCreateOrUpdate>("surgeries", "Surgery", "count"),
  };
  // One database serves all cases. The ids x1 and x2 do not clash, since each catalog inserts them
  // into its own table.
  SchemaDatabase db;
  for (const CatalogCase& c : cases) {
    const CatalogOutcome outcome = c.run(db);
    // The raw strings are cut around the count key: with "visitsCount" the text ends in
    // "visitsCount":0}.
    EXPECT_EQ(outcome.item_json, R"({"id":"e1","name":"Name \"q\" \\ عربي",")" + c.count_key + R"(":0})") << c.table;
    EXPECT_EQ(outcome.row_item_json, R"({"id":"x1","name":"First",")" + c.count_key + R"(":7})") << c.table;

    const std::string input = c.name + "CreateOrUpdate";
    // The results stand in the order of the inputs. The "||" after the missing `id` is the
    // accepted two-element array; arrays of one or three elements are refused, each with its own
    // wording.
    EXPECT_EQ(outcome.input_errors, "|missing field `name`|invalid type: null, expected a string|missing field `id`||"
                                    "invalid length 1, expected struct " + input + " with 2 elements|"
                                    "invalid length 3, expected fewer elements in array|"
                                    "invalid type: integer `5`, expected struct " + input + "|")
        << c.table;

    EXPECT_EQ(outcome.declarations,
              (std::vector<std::string>{"export type " + c.name + "Mini = { id: string, name: string };",
                                        "export type " + c.name + " = { id: string, name: string, " + c.count_key +
                                            ": number };",
                                        "export type " + input + " = { id: string, name: string };"}))
        << c.table;
    const std::string module = "src/atoms/" + c.table + "/models";
    EXPECT_EQ(outcome.modules, (std::vector<std::string>{module, module, module})) << c.table;
  }
}

TEST(CatalogRecords, EachCatalogIsItsOwnNamedTypeInTheRegistry) {
  records::TypeRegistry registry;
  records::binding_type<PaginatedResponse<Complaint>>(registry);
  records::binding_type<PaginatedResponse<Sign>>(registry);
  records::binding_type<std::vector<SurgeryMini>>(registry);
  records::binding_type<std::vector<HospitalMini>>(registry);
  // SurgeryMini is registered a second time on purpose and must still be listed once.
  records::binding_type<std::vector<SurgeryMini>>(registry);
  std::vector<std::string> names;
  for (const auto& [key, type] : registry.types()) names.push_back(type.name);
  // Wrapping types leave little trace: the vectors add no entry of their own, and
  // PaginatedResponse appears once although it was used with two different element types.
  EXPECT_EQ(names, (std::vector<std::string>{"Complaint", "HospitalMini", "PaginatedResponse", "Sign", "SurgeryMini"}));
}

}  // namespace
}  // namespace quillon
