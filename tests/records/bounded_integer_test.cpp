/*
 * Tests integers whose range is narrower than that of their underlying type. Reading JSON outside
 * the range fails with a message that gives both ends, while writing and the TypeScript binding
 * treat the value as a plain integer. The checks go mainly through one record with a required and
 * an optional bounded member.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "models/model_support.hpp"
#include "utils/types.hpp"

namespace quillon::testing_records {

using Price = records::BoundedInteger<std::uint32_t, 0, 2147483647>;
using Level = records::BoundedInteger<std::int32_t, -5, 5>;

struct Charge {
  std::string label;
  Price price;
  // May be missing from the JSON, as it is in the cases that send only label and price.
  std::optional<Level> level;
};
QUILLON_RECORD(Charge, label, price, level)

}  // namespace quillon::testing_records

namespace quillon {
namespace {

using namespace testing_records;
using testing::text_error;
using testing::value_error;

TEST(BoundedInteger, ReadsOnlyItsRangeAndRefusesTheRestWithTheInvalidValueText) {
  struct Case {
    // Holds JSON source text that is pasted in as it stands, so 1e3, a quoted "5" and null reach
    // the reader unchanged.
    std::string price;
    std::string error;  // "" when the value reads
  };
  // 4294967295 fits u32 and is still refused, so the narrower range decides. Values that are not
  // integers get the type message instead, even 1e3, whose value is whole.
  const std::vector<Case> cases = {
      {"0", ""},
      {"2147483647", ""},
      {"2147483648", "invalid value: integer `2147483648`, expected an integer from 0 to 2147483647"},
      {"4294967295", "invalid value: integer `4294967295`, expected an integer from 0 to 2147483647"},
      {"18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected an integer from 0 to 2147483647"},
      {"-1", "invalid value: integer `-1`, expected an integer from 0 to 2147483647"},
      {"12.5", "invalid type: floating point `12.5`, expected u32"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32"},
      {R"("5")", R"(invalid type: string "5", expected u32)"},
      {"null", "invalid type: null, expected u32"},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"label":"visit","price":)" + c.price + "}";
    EXPECT_EQ(value_error<Charge>(text), c.error) << c.price;
    // text_error adds the position at the end, so only the front is compared. For an empty
    // expected error that comparison holds for any text, which is why the next check compares
    // emptiness.
    const std::string positioned = text_error<Charge>(text);
    EXPECT_EQ(positioned.substr(0, c.error.size()), c.error) << c.price;
    EXPECT_EQ(positioned.empty(), c.error.empty()) << c.price;
  }
  // Column 23 is the last digit of -1, counting from 1.
  EXPECT_EQ(text_error<Charge>(R"({"label":"a","price":-1})"),
            "invalid value: integer `-1`, expected an integer from 0 to 2147483647 at line 1 column 23");
  // -6 is one below the lower end, and the optional member reports its own range.
  EXPECT_EQ(value_error<Charge>(R"({"label":"a","price":1,"level":-6})"),
            "invalid value: integer `-6`, expected an integer from -5 to 5");
  EXPECT_EQ(value_error<Charge>(R"({"label":"a","price":1,"level":1.5})"),
            "invalid type: floating point `1.5`, expected i32");
}

TEST(BoundedInteger, WritesAndBindsAsItsUnderlyingType) {
  const Charge charge = records::read_json_text<Charge>(R"({"label":"visit","price":2147483647,"level":-5})");
  EXPECT_EQ(static_cast<std::uint32_t>(charge.price), 2147483647U);
  EXPECT_EQ(charge.level->value, -5);
  EXPECT_EQ(records::to_json_text(charge), R"({"label":"visit","price":2147483647,"level":-5})");
  // A plain 0 converts to Price, and an empty level is written as null rather than left out.
  EXPECT_EQ(records::to_json_text(Charge{"none", 0, std::nullopt}), R"({"label":"none","price":0,"level":null})");
  EXPECT_EQ(records::ts_declaration<Charge>(),
            "export type Charge = { label: string, price: number, level: number | null };");
  records::TypeRegistry registry;
  // The bounds do not reach the binding type, which is that of a plain u32.
  EXPECT_EQ(records::binding_type<Price>(registry), records::BindingType::of(records::BindingType::Kind::U32));
}

}  // namespace
}  // namespace quillon
