/*
 * Pins the exact results and error texts of reading JSON into records, both through a value
 * nlohmann has parsed and straight from the text. The tables pair an input with its expected
 * words; reads of different types sit behind std::function, so one loop can run them and compare
 * the what() of the exception caught. Errors from a parsed value carry no position, while errors
 * from text end in a line and column, which have tables of their own. The CommandArguments tests
 * read a single key of an arguments object, where the reader's error follows a prefix naming key
 * and command.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon::testing_records {

// Read as the `data` argument below. Its name is part of an expected text (expected struct
// ComplaintCreateOrUpdate), so renaming the struct changes what the test sees.
struct ComplaintCreateOrUpdate {
  std::string id;
  std::string name;
};
QUILLON_RECORD(ComplaintCreateOrUpdate, id, name)

struct Vitals {
  // May be null or missing without an error. An integer is accepted too, and 37 is written back as
  // 37.0.
  std::optional<double> temperature;
  // Read up to 4294967295, the largest 32-bit unsigned value. The initialiser doesn't make the key
  // optional: leaving it out gives missing field `price`.
  std::uint32_t price = 0;
  bool urgent = false;
  // Both members are nullable, so `{}` is a complete period, but the array form needs both places
  // filled, as in `[null,"b"]`.
  FromTo period;
  std::vector<Locale> languages;
};
QUILLON_RECORD(Vitals, temperature, price, urgent, period, languages)

enum class OnlyOne { Only };
// A single value gives the shortest variant error, expected `Only`. Two values are joined with
// "or", and the four of ConnStatusEnum are listed after "one of".
QUILLON_VALUE_SET(OnlyOne, Only)

}  // namespace quillon::testing_records

namespace quillon {
namespace {

using records::read_json;
using records::read_json_text;
using records::ReadError;
using namespace testing_records;

// The error of reading `text` as a T, from the parsed value and from the text itself; "" when
// the read succeeds.
struct Outcome {
  // Stays empty if the read succeeds, which matches no expected error, so an input accepted by
  // mistake fails its case.
  std::string from_value;
  std::string from_text;
};

// Each read has its own try block, so an error from the first doesn't skip the second. Only
// ReadError is caught: text that isn't JSON makes nlohmann throw its own parse_error out of here,
// so inputs must be well formed. A repeated key doesn't belong here either, since a parsed object
// holds a key once and only the text reader can see the repeat.
template <class T>
Outcome read_both(const std::string& text) {
  Outcome outcome;
  try {
    read_json<T>(nlohmann::json::parse(text));
  } catch (const ReadError& error) {
    outcome.from_value = error.what();
  }
  try {
    read_json_text<T>(text);
  } catch (const ReadError& error) {
    outcome.from_text = error.what();
  }
  return outcome;
}

struct RejectCase {
  std::string label;
  std::function<Outcome()> read;
  // Written without a position, so the same string serves both reads.
  std::string error;
};

// Hides T behind a std::function, letting cases for different types share one vector. The closure
// keeps its own copy of the text because it runs later, in the loop, when the parameter is gone.
// The text is also the label printed on failure.
template <class T>
RejectCase reject(std::string text, std::string error) {
  return {text, [text] { return read_both<T>(text); }, std::move(error)};
}

// The texts are compared word for word, so a changed quote, article or number format fails here.
// They show how a value is named: a whole float keeps its fraction (`1e2` becomes `100.0`),
// strings are quoted with their escapes, and an integer outside the range is an invalid value
// while a value of another kind is an invalid type.
TEST(JsonReader, RejectsWithTheExactTexts) {
  // Several cases mark a boundary. Keys match by case, so `ID` doesn't supply `id`. `[null]` is
  // too short for FromTo although `{}` reads, because an array must fill each place. `["a",1,"c"]`
  // is both too short and wrongly typed, and the element at fault is reported first. 2147483648
  // and -2147483649 lie one step outside the i32 range.
  const std::vector<RejectCase> cases = {
      reject<PrescriptionItem>("{}", "missing field `id`"),
      reject<Common>(R"({"name":"CBC"})", "missing field `count`"),
      reject<PrescriptionItem>(R"({"ID":"1","name":"n","frequency":"f","note":""})", "missing field `id`"),
      reject<PrescriptionItem>(R"({"id":"1","name":"n","frequency":"f"})", "missing field `note`"),
      reject<PrescriptionItem>(R"(["a","b","c"])", "invalid length 3, expected struct PrescriptionItem with 4 elements"),
      reject<PrescriptionItem>(R"(["a","b","c","d","e"])", "invalid length 5, expected fewer elements in array"),
      reject<PrescriptionItem>(R"(["a",1,"c"])", "invalid type: integer `1`, expected a string"),
      reject<PrescriptionItem>(R"({"id":null,"name":"n","frequency":"f","note":""})",
                               "invalid type: null, expected a string"),
      reject<PrescriptionItem>("true", "invalid type: boolean `true`, expected struct PrescriptionItem"),
      reject<std::vector<PrescriptionItem>>(R"([{"id":"1","name":"n","frequency":"f","note":""},5])",
                                            "invalid type: integer `5`, expected struct PrescriptionItem"),
      reject<std::vector<PrescriptionItem>>("{}", "invalid type: map, expected a sequence"),
      reject<FromTo>(R"({"from":5})", "invalid type: integer `5`, expected a string"),
      reject<FromTo>(R"("x")", R"(invalid type: string "x", expected struct FromTo)"),
      reject<FromTo>("[]", "invalid length 0, expected struct FromTo with 2 elements"),
      reject<FromTo>(R"([null])", "invalid length 1, expected struct FromTo with 2 elements"),
      reject<std::int32_t>("2147483648", "invalid value: integer `2147483648`, expected i32"),
      reject<std::int32_t>("-2147483649", "invalid value: integer `-2147483649`, expected i32"),
      reject<std::int32_t>("3000000000", "invalid value: integer `3000000000`, expected i32"),
      reject<std::int32_t>("1.0", "invalid type: floating point `1.0`, expected i32"),
      reject<std::int32_t>("12.5", "invalid type: floating point `12.5`, expected i32"),
      reject<std::int32_t>("1e2", "invalid type: floating point `100.0`, expected i32"),
      reject<std::int32_t>(R"("5")", R"(invalid type: string "5", expected i32)"),
      reject<std::int32_t>(R"("a\"b\\c\n\u0001")", R"(invalid type: string "a\"b\\c\n\u{1}", expected i32)"),
      reject<std::int32_t>("[1]", "invalid type: sequence, expected i32"),
      reject<std::uint32_t>("-1", "invalid value: integer `-1`, expected u32"),
      reject<std::uint32_t>("4294967296", "invalid value: integer `4294967296`, expected u32"),
      reject<double>("true", "invalid type: boolean `true`, expected f64"),
      reject<double>(R"("37")", R"(invalid type: string "37", expected f64)"),
      reject<bool>("1", "invalid type: integer `1`, expected a boolean"),
      reject<std::string>("null", "invalid type: null, expected a string"),
      reject<Locale>(R"("kr")", "unknown variant `kr`, expected `en` or `ar`"),
      reject<Locale>(R"("EN")", "unknown variant `EN`, expected `en` or `ar`"),
      reject<Locale>(R"({"kr":null})", "unknown variant `kr`, expected `en` or `ar`"),
      reject<Locale>("{}", "invalid value: map, expected map with a single key"),
      reject<Locale>(R"({"en":null,"ar":null})", "invalid value: map, expected map with a single key"),
      reject<Locale>(R"({"en":1})", "invalid type: integer `1`, expected unit"),
      reject<Locale>("5", "invalid type: integer `5`, expected string or map"),
      reject<Locale>("null", "invalid type: null, expected string or map"),
      reject<ConnStatusEnum>(R"("Lost")",
                             "unknown variant `Lost`, expected one of `NoNetwork`, `Connected`, `Disconnected`, "
                             "`Incompatible`"),
      reject<OnlyOne>(R"("Other")", "unknown variant `Other`, expected `Only`"),
      reject<Vitals>(R"({"price":1,"urgent":true,"period":{},"languages":["en","fr"]})",
                     "unknown variant `fr`, expected `en` or `ar`"),
      reject<Vitals>(R"({"price":1,"urgent":true,"period":{"to":[]},"languages":[]})",
                     "invalid type: sequence, expected a string"),
      reject<Vitals>(R"({"temperature":null,"urgent":false,"period":{},"languages":[]})", "missing field `price`"),
  };
  for (const RejectCase& c : cases) {
    const Outcome outcome = c.read();
    EXPECT_EQ(outcome.from_value, c.error) << c.label;
    // From text, the same text with the place where reading stopped.
    EXPECT_EQ(outcome.from_text.substr(0, c.error.size() + 10), c.error + " at line 1") << c.label;
  }
}

TEST(JsonReader, NullableFieldsAreAbsentWhenNullOrMissing) {
  // A missing key, an explicit null and a null array element end in the same state, so code using
  // the record can't tell them apart.
  for (const char* text : {"{}", R"({"from":null})", R"({"to":null,"from":null})", "[null,null]"}) {
    const FromTo range = read_json_text<FromTo>(text);
    EXPECT_FALSE(range.from) << text;
    EXPECT_FALSE(range.to) << text;
  }
  const FromTo open_end = read_json<FromTo>(nlohmann::json::parse(R"({"from":"2024-05-01T00:00:00Z"})"));
  EXPECT_EQ(open_end.from, "2024-05-01T00:00:00Z");
  EXPECT_FALSE(open_end.to);
  // Absent fields are written as null, not dropped, and in the order of the record.
  EXPECT_EQ(records::to_json_text(read_json_text<FromTo>(R"({"from":null,"to":"b"})")), R"({"from":null,"to":"b"})");
  // The optional takes the null itself; without it, null would be an invalid type for the struct.
  EXPECT_FALSE(read_json_text<std::optional<PrescriptionItem>>("null"));
}

TEST(JsonReader, ReadsRecordsFromObjectsAndArraysIgnoringUnknownKeys) {
  // The keys come in reverse order with an extra `ready` in front, so fields are found by name and
  // not by place.
  const auto item = read_json<PrescriptionItem>(
      nlohmann::json::parse(R"({"ready":true,"note":"after meals","frequency":"1x3","name":"Amoxil","id":"u1"})"));
  EXPECT_EQ(item.id, "u1");
  EXPECT_EQ(item.name, "Amoxil");
  EXPECT_EQ(item.frequency, "1x3");
  EXPECT_EQ(item.note, "after meals");

  // In an array the place decides: "a" goes to id, "b" to name, "c" to frequency and "d" to note.
  // Reordering the fields of a record therefore changes what such input means.
  const auto from_array = read_json_text<PrescriptionItem>(R"(["a","b","c","d"])");
  EXPECT_EQ(records::to_json_text(from_array), R"({"id":"a","name":"b","frequency":"c","note":"d"})");

  // Mixes the accepted spellings in one record: an integer for a double, an array for a nested
  // record, and a Locale as both a string and a single-key map holding null. Writing gives one
  // form for each, so the output differs from the input.
  const auto vitals = read_json_text<Vitals>(
      R"({"temperature":37,"price":4294967295,"urgent":true,"period":[null,"b"],"languages":["ar",{"en":null}]})");
  EXPECT_EQ(records::to_json_text(vitals),
            R"({"temperature":37.0,"price":4294967295,"urgent":true,"period":{"from":null,"to":"b"},)"
            R"("languages":["ar","en"]})");
}

TEST(JsonReader, FloatFieldsTakeIntegersAndWriteThemBackAsFloats) {
  EXPECT_EQ(read_json<double>(nlohmann::json::parse("37")), 37.0);
  EXPECT_EQ(records::to_json_text(read_json_text<double>("37")), "37.0");
  EXPECT_EQ(read_json_text<double>("-0.5e1"), -5.0);
  // This is 2^64, one more than a 64-bit unsigned integer holds, so it can only be read as
  // floating point. A power of two is exact in a double, which is why plain equality works.
  EXPECT_EQ(read_json_text<double>("18446744073709551616"), 18446744073709551616.0);
  // Too small for a double rounds to zero, whereas too large is an error: see 1e400 among the
  // malformed texts.
  EXPECT_EQ(read_json_text<double>("1e-400"), 0.0);
}

// The column is that of the last character read when the fault is known. A duplicate is noticed at
// the closing quote of the second key, before its value: in `{"id":"1","id"` that is column 14. A
// missing field is known only at the closing brace. A wrong scalar is reported at its last
// character (`null` at column 4), but a wrong sequence at its opening bracket.
TEST(JsonReader, TextErrorsCarryThePositionWhereReadingStopped) {
  struct Case {
    std::function<void()> read;
    const char* error;
  };
  const std::vector<Case> cases = {
      {[] { read_json_text<PrescriptionItem>("{}"); }, "missing field `id` at line 1 column 2"},
      {[] { read_json_text<PrescriptionItem>(R"({"id":"1","id":"2","name":"n","frequency":"f","note":""})"); },
       "duplicate field `id` at line 1 column 14"},
      {[] { read_json_text<FromTo>(R"({"to":null,"from":"a","to":"b"})"); }, "duplicate field `to` at line 1 column 26"},
      {[] { read_json_text<PrescriptionItem>("{\n  \"id\": 5\n}"); },
       "invalid type: integer `5`, expected a string at line 2 column 9"},
      {[] { read_json_text<PrescriptionItem>("{\n  \"id\": \"1\"\n}"); }, "missing field `name` at line 3 column 1"},
      {[] { read_json_text<PrescriptionItem>(R"( [ "a" ] )"); },
       "invalid length 1, expected struct PrescriptionItem with 4 elements at line 1 column 8"},
      {[] { read_json_text<Locale>(R"("kr")"); }, "unknown variant `kr`, expected `en` or `ar` at line 1 column 4"},
      {[] { read_json_text<std::int32_t>("[1,2]"); }, "invalid type: sequence, expected i32 at line 1 column 1"},
      {[] { read_json_text<std::int32_t>("null"); }, "invalid type: null, expected i32 at line 1 column 4"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "read succeeded, expected: " << c.error;
    } catch (const ReadError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// Duplicates are refused for fields of the record only; `x` isn't one, so its two values may even
// differ in type.
TEST(JsonReader, UnknownKeysMayRepeatInText) {
  const FromTo range = read_json_text<FromTo>(R"({"x":1,"x":[2],"from":"a"})");
  EXPECT_EQ(range.from, "a");
}

TEST(JsonReader, MalformedTextFailsWithASyntaxErrorAndItsPosition) {
  struct Case {
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"id":})", "expected value at line 1 column 7"},
      {R"({"id" "1"})", "expected `:` at line 1 column 7"},
      {R"({id:1})", "key must be a string at line 1 column 2"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {std::string(300, '['), "recursion limit exceeded at line 1 column 257"},
  };
  for (const Case& c : cases) {
    try {
      // Many of these texts would also be the wrong type for a list of strings, such as `{} x` or
      // `01`. The syntax error must win, which the kind check below confirms.
      read_json_text<std::vector<std::string>>(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const ReadError& error) {
      EXPECT_EQ(error.kind(), json::ReadErrorKind::Syntax) << c.text;
      EXPECT_STREQ(error.what(), c.error) << c.text;
    }
  }
}

TEST(JsonReader, TextDecodesEscapesAndKeepsUnicode) {
  EXPECT_EQ(read_json_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"),
            "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(read_json_text<std::string>("\"مرحبا\""), "مرحبا");
  // `-0` counts as an integer and reads as 0, and both ends of the i32 range are accepted.
  EXPECT_EQ(read_json_text<std::vector<std::int32_t>>(" [ -0 , 2147483647 , -2147483648 ] "),
            (std::vector<std::int32_t>{0, 2147483647, -2147483648}));
}

// A key that isn't there and a key holding null are different errors: the first names the missing
// key, the second is a type error. Arguments that are null as a whole count as lacking the key.
TEST(CommandArguments, RejectWithTheInvalidArgsText) {
  struct Case {
    std::function<void(const nlohmann::json&)> read;
    const char* arguments;
    const char* error;
  };
  // The lambdas fix the type, command and key, leaving the table only the arguments to vary. The
  // error names the key before the command, the reverse of the parameter order.
  const auto text_id = [](const nlohmann::json& a) { records::read_argument<std::string>(a, "drugs_delete", "id"); };
  const auto price = [](const nlohmann::json& a) {
    records::read_argument<std::int32_t>(a, "visits_set_price", "price");
  };
  const auto locale = [](const nlohmann::json& a) { records::read_argument<Locale>(a, "set_locale", "locale"); };
  const auto data = [](const nlohmann::json& a) {
    records::read_argument<ComplaintCreateOrUpdate>(a, "complaints_create", "data");
  };
  const std::vector<Case> cases = {
      {text_id, "{}", "invalid args `id` for command `drugs_delete`: command drugs_delete missing required key id"},
      {text_id, R"({"ID":"d1"})",
       "invalid args `id` for command `drugs_delete`: command drugs_delete missing required key id"},
      {text_id, "null", "invalid args `id` for command `drugs_delete`: command drugs_delete missing required key id"},
      {text_id, R"({"id":null})", "invalid args `id` for command `drugs_delete`: invalid type: null, expected a string"},
      {text_id, R"({"id":7})",
       "invalid args `id` for command `drugs_delete`: invalid type: integer `7`, expected a string"},
      {price, R"({"id":"s7","price":12.5})",
       "invalid args `price` for command `visits_set_price`: invalid type: floating point `12.5`, expected i32"},
      {price, R"({"id":"s7","price":3000000000})",
       "invalid args `price` for command `visits_set_price`: invalid value: integer `3000000000`, expected i32"},
      {locale, R"({"locale":"kr"})",
       "invalid args `locale` for command `set_locale`: unknown variant `kr`, expected `en` or `ar`"},
      {locale, R"({"locale":[]})",
       "invalid args `locale` for command `set_locale`: invalid type: sequence, expected string or map"},
      {data, "{}",
       "invalid args `data` for command `complaints_create`: command complaints_create missing required key data"},
      {data, R"({"data":{"id":"c1"}})", "invalid args `data` for command `complaints_create`: missing field `name`"},
      {data, R"({"data":"c1"})",
       "invalid args `data` for command `complaints_create`: invalid type: string \"c1\", expected struct "
       "ComplaintCreateOrUpdate"},
  };
  for (const Case& c : cases) {
    try {
      c.read(nlohmann::json::parse(c.arguments));
      ADD_FAILURE() << "read: " << c.arguments;
    } catch (const records::ArgumentError& error) {
      EXPECT_STREQ(error.what(), c.error) << c.arguments;
    }
  }
}

TEST(CommandArguments, ReadTheirKeyAndIgnoreTheRest) {
  const auto arguments = nlohmann::json::parse(R"({"id":"d1","handle":5,"extra":true,"duration":{"from":null}})");
  EXPECT_EQ(records::read_argument<std::string>(arguments, "drugs_delete", "id"), "d1");
  EXPECT_FALSE(records::read_argument<FromTo>(arguments, "visits_list", "duration").from);
  // For an optional type a missing key is no error, unlike the plain string above, and gives the
  // same absent value as null.
  EXPECT_FALSE(records::read_argument<std::optional<std::string>>(arguments, "c", "missing"));
  EXPECT_FALSE(records::read_argument<std::optional<std::string>>(nlohmann::json::parse(R"({"a":null})"), "c", "a"));
  EXPECT_EQ(records::read_argument<Locale>(nlohmann::json::parse(R"({"locale":{"ar":null}})"), "set_locale", "locale"),
            Locale::ar);
}

TEST(ReadErrors, VariantListsAndEmptyValueSets) {
  // An empty list has its own wording, as there is nothing to put after "expected".
  EXPECT_EQ(json::unknown_variant("x", {}).reason(), "unknown variant `x`, there are no variants");
  const std::string_view one[] = {"A"};
  EXPECT_EQ(json::variants_text(one), "`A`");
  EXPECT_EQ(json::bytes_payload_text("upload_data", "filePath"),
            "command upload_data expected a value for key filePath but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace quillon
