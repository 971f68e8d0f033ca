/*
 * Tests how C++ types declared with QUILLON_RECORD and QUILLON_VALUE_SET turn into TypeScript
 * declarations. binding_type walks a type, stores the named types it meets in a TypeRegistry and
 * returns a reference to the type asked for; ts_type and ts_declaration turn the results into
 * text. The records declared first cover nested optionals and lists, a type that contains itself
 * and a record without members. Two tests also read or write JSON, to show that it agrees with the
 * declaration.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon::testing_records {

enum class Mood { Calm, Tense };
QUILLON_VALUE_SET(Mood, Calm, Tense)

struct Checkup {
  // Snake case becomes camel case in the binding, here patientId.
  std::string patient_id;
  std::optional<double> body_temperature;
  std::vector<PrescriptionItem> medications;
  FromTo period;
  Mood mood = Mood::Calm;
  std::uint32_t price = 0;
  bool urgent = false;
  // The optional is inside the list, so the binding needs its parentheses: string | null[] would
  // mean a string or a list of nulls.
  std::vector<std::optional<std::string>> notes;
  // Here the list itself is optional, which gives number[] | null without parentheses.
  std::optional<std::vector<std::int32_t>> scores;
  PaginatedResponse<Common> most_common;
};
// The expected declaration gives the members in the order of this list.
QUILLON_RECORD(Checkup, patient_id, body_temperature, medications, period, mood, price, urgent, notes, scores,
               most_common)

struct TreeNode {
  std::string name;
  // Since C++17 a vector may be declared with a type that is still incomplete, which lets a node
  // hold its own kind.
  std::vector<TreeNode> children;
};
QUILLON_RECORD(TreeNode, name, children)

struct Nothing {};
QUILLON_RECORD(Nothing)

}  // namespace quillon::testing_records

namespace quillon {
namespace {

using namespace testing_records;
using records::BindingType;
using records::TypeRegistry;

TEST(Bindings, RecordDeclarationWritesEveryMemberWithItsBindingType) {
  EXPECT_EQ(records::ts_declaration<Checkup>(),
            "export type Checkup = { patientId: string, bodyTemperature: number | null, "
            "medications: PrescriptionItem[], period: FromTo, mood: Mood, price: number, urgent: boolean, "
            "notes: (string | null)[], scores: number[] | null, mostCommon: PaginatedResponse<Common> };");
}

TEST(Bindings, SharedTypesDeclarations) {
  EXPECT_EQ(records::ts_declaration<FromTo>(), "export type FromTo = { from: string | null, to: string | null };");
  // Asked for with Common, but written with T: the declaration belongs to the template, and the
  // argument appears only where the type is referred to, as in mostCommon above.
  EXPECT_EQ(records::ts_declaration<PaginatedResponse<Common>>(),
            "export type PaginatedResponse<T> = { data: T[], page: number, pageSize: number, totalPages: number, "
            "totalItems: number };");
  EXPECT_EQ(records::ts_declaration<Locale>(), R"(export type Locale = "en" | "ar";)");
  EXPECT_EQ(records::ts_declaration<ConnStatusEnum>(),
            R"(export type ConnStatusEnum = "NoNetwork" | "Connected" | "Disconnected" | "Incompatible";)");
  // The name in the binding can differ from the C++ one: ErrorValue is declared as Error.
  EXPECT_EQ(records::ts_declaration<ErrorValue>(), "export type Error = { Generic: string };");
  EXPECT_EQ(records::ts_declaration<AppPaths>(),
            "export type AppPaths = { appDir: string, mainDir: string, restoreBackupDir: string, assetsDirPath: string, "
            "assetsPapersPath: string, databaseDirPath: string, databaseFilePath: string, logFilePath: string, "
            "tempDirPath: string };");
}

TEST(Bindings, RegistryStoresEachNamedTypeOnceAfterTheTypesItRefersTo) {
  TypeRegistry registry;
  // Only AppData is asked for. The two types it refers to are registered on the way and completed
  // before it, so declarations written in this order follow what they use.
  records::binding_type<AppData>(registry);
  std::vector<std::string> order;
  for (const auto& key : registry.completion_order()) order.push_back(key.first);
  EXPECT_EQ(order, (std::vector<std::string>{"ConnStatusEnum", "AppPaths", "AppData"}));

  const BindingType first = records::binding_type<PaginatedResponse<PrescriptionItem>>(registry);
  const BindingType second = records::binding_type<PaginatedResponse<PrescriptionItem>>(registry);
  const BindingType other = records::binding_type<PaginatedResponse<Common>>(registry);
  records::binding_type<ConnStatusEnum>(registry);
  EXPECT_EQ(first, second);
  EXPECT_EQ(records::ts_type(first), "PaginatedResponse<PrescriptionItem>");
  EXPECT_EQ(records::ts_type(other), "PaginatedResponse<Common>");

  std::vector<std::string> names;
  for (const auto& [key, type] : registry.types()) names.push_back(type.name);
  // types() goes by name. Both instances of PaginatedResponse share one entry, and asking for
  // ConnStatusEnum again added none.
  EXPECT_EQ(names, (std::vector<std::string>{"AppData", "AppPaths", "Common", "ConnStatusEnum", "PaginatedResponse",
                                             "PrescriptionItem"}));

  const records::NamedType* page = registry.find("PaginatedResponse");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->generics, std::vector<std::string>{"T"});
  EXPECT_EQ(page->module, "src/utils/types");
  // Only a line above zero is required, so moving the record within its header does not break the
  // test.
  EXPECT_GT(page->line, 0U);
  const auto& fields = std::get<records::RecordDefinition>(page->definition).fields;
  // The stored field is a list of T, not of PrescriptionItem, although that instance was
  // registered first.
  EXPECT_EQ(fields.at(0).type, BindingType::list(BindingType::generic("T")));
}

TEST(Bindings, AReferenceBackToATypeEndsAtItsPlaceholder) {
  TypeRegistry registry;
  // The walk reaches TreeNode again through children. Without an entry already standing for the
  // unfinished type it would go on without end.
  records::binding_type<TreeNode>(registry);
  EXPECT_EQ(registry.types().size(), 1U);
  EXPECT_EQ(records::ts_declaration(*registry.find("TreeNode")),
            "export type TreeNode = { name: string, children: TreeNode[] };");
  EXPECT_EQ(records::to_json_text(TreeNode{"a", {TreeNode{"b", {}}}}),
            R"({"name":"a","children":[{"name":"b","children":[]}]})");
}

TEST(Bindings, ARecordWithoutMembers) {
  EXPECT_EQ(records::ts_declaration<Nothing>(), "export type Nothing = Record<string, never>;");
  EXPECT_EQ(records::to_json_text(Nothing{}), "{}");
  // Unknown keys are skipped, but the value has to be an object, so the array below is refused.
  EXPECT_NO_THROW(records::read_json_text<Nothing>(R"({"a":1})"));
  EXPECT_THROW(records::read_json_text<Nothing>("[1]"), records::ReadError);
}

TEST(Bindings, KeysThatAreNotIdentifiersAreQuoted) {
  // Built by hand, since a C++ member cannot have a blank in its name.
  records::NamedType type;
  type.name = "Odd";
  type.definition = records::RecordDefinition{{{"two words", BindingType::of(BindingType::Kind::Bool)}}};
  EXPECT_EQ(records::ts_declaration(type), R"(export type Odd = { "two words": boolean };)");
}

}  // namespace
}  // namespace quillon
