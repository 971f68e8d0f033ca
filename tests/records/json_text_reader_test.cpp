#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/com/server/models.hpp"
#include "support/memory.hpp"
#include "utils/types.hpp"

// JSON text is read straight into records: a fault anywhere in the text comes first, what a record
// does not keep is passed over without being built, and what it keeps is counted as it grows.
namespace quillon {
namespace {

using records::read_json_text;
using records::ReadError;

// `count` copies of `item` in a JSON array.
std::string array_of(const std::string& item, std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text + "]";
}

TEST(JsonTextReader, AFaultAnywhereInTheTextComesBeforeAnyValueIsRead) {
  struct Case {
    std::string name;
    std::function<void()> read;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a wrong type, then the text ends",
       [] { read_json_text<PrescriptionItem>(R"({"id":5,"name":"a","frequency":"b","note":)"); },
       "EOF while parsing a value at line 1 column 42"},
      {"a missing member, then a bad literal",
       [] { read_json_text<std::vector<FromTo>>(R"([{"from":"a"},{"to":tru}])"); },
       "expected ident at line 1 column 24"},
      {"a duplicate member, then trailing text",
       [] { read_json_text<FromTo>(R"({"to":null,"to":null} x)"); }, "trailing characters at line 1 column 23"},
      {"an unknown variant, then too deep a value",
       [] { read_json_text<std::vector<Locale>>(R"(["kr",)" + std::string(300, '[')); },
       "recursion limit exceeded at line 1 column 262"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.name << ": read";
    } catch (const ReadError& error) {
      EXPECT_EQ(error.kind(), json::ReadErrorKind::Syntax) << c.name;
      EXPECT_EQ(error.what(), c.error) << c.name;
    }
  }
}

// What a reading keeps is told as it grows: never less than the memory it takes, never more than
// twice (a list grows by doubling), and nothing for what it passes over.
TEST(JsonTextReader, WhatAReadingKeepsIsCountedAsItGrows) {
  struct Case {
    std::string name;
    std::function<std::uint64_t(const json::TextReader::Charge&)> read;
    std::uint64_t held;  // what the records read hold beyond themselves
  };
  const std::string long_note(100'000, 'n');
  const auto read = [](auto kind, const std::string& text) {
    return [text](const json::TextReader::Charge& charge) {
      const auto value = read_json_text<typename decltype(kind)::type>(json::check_text(text), charge);
      return static_cast<std::uint64_t>(sizeof(value));
    };
  };
  const std::vector<Case> cases = {
      {"a hundred thousand empty texts",
       read(std::type_identity<std::vector<std::string>>(), array_of(R"("")", 100'000)),
       100'000 * sizeof(std::string)},
      {"a hundred thousand numbers", read(std::type_identity<std::vector<double>>(), array_of("0", 100'000)),
       100'000 * sizeof(double)},
      {"a long text", read(std::type_identity<PrescriptionItem>(),
                           R"({"id":"1","name":"n","frequency":"f","note":")" + long_note + R"("})"),
       long_note.size()},
      {"records in a list",
       read(std::type_identity<std::vector<FromTo>>(), array_of(R"({"from":"2024-01-01T00:00:00Z","to":null})", 1000)),
       1000 * sizeof(FromTo) + 1000 * 21},
      {"members passed over",
       read(std::type_identity<FromTo>(),
            R"({"notes":)" + array_of(R"("a longer text than fits in place")", 10'000) + R"(,"more":)" +
                array_of("[0,{}]", 10'000) + "}"),
       0},
  };
  for (const Case& c : cases) {
    std::uint64_t told = 0;
    c.read([&](std::size_t bytes) { told += bytes; });
    EXPECT_GE(told, c.held) << c.name;
    EXPECT_LE(told, 2 * c.held + 64) << c.name;
  }

  // A count that refuses stops the reading there.
  std::uint64_t told = 0;
  EXPECT_THROW(read_json_text<std::vector<std::string>>(json::check_text(array_of(R"("")", 100'000)),
                                                         [&](std::size_t bytes) {
                                                           told += bytes;
                                                           if (told > 4096) throw std::length_error("enough");
                                                         }),
               std::length_error);
  EXPECT_LE(told, 2 * 4096U + 64);
}

// A reading holds what it keeps, and the text a few times over at most: never a tree of every value
// in the text, which takes a hundred times a text of small values.
TEST(JsonTextReader, ATextOfSmallValuesTakesMemoryInProportionToWhatIsKept) {
  const std::size_t size = 2 * 1024 * 1024;
  struct Case {
    std::string name;
    std::string text;
    std::function<void(const std::string&)> read;
  };
  const auto zeros = array_of("0", size / 2);
  const auto empty_objects = array_of("{}", size / 3);
  const std::vector<Case> cases = {
      {"small values where a record's first member is read", zeros,
       [](const std::string& text) { EXPECT_THROW(read_json_text<SecretaryState>(text), ReadError); }},
      {"empty objects where records are read", empty_objects,
       [](const std::string& text) { EXPECT_THROW(read_json_text<std::vector<Message>>(text), ReadError); }},
      {"small values in a member passed over", R"({"message":"hi","values":)" + zeros + "}",
       [](const std::string& text) { EXPECT_EQ(read_json_text<Message>(text).message, "hi"); }},
      {"small values kept", zeros,
       [](const std::string& text) { EXPECT_EQ(read_json_text<std::vector<std::int32_t>>(text).size(), size / 2); }},
  };
  for (const Case& c : cases) {
    const std::uint64_t growth = testing::memory_growth_during([&] { c.read(c.text); });
    EXPECT_LT(growth, 4 * c.text.size() + (4u << 20))
        << c.name << ": " << (growth >> 20) << " MiB for a text of " << (c.text.size() >> 20) << " MiB";
  }
  // Read for its faults only, a list is kept nowhere, and a fault is found as a reading finds it.
  const std::uint64_t checked = testing::memory_growth_during(
      [&] { records::check_json_record<std::vector<std::int32_t>>(json::check_text(zeros)); });
  EXPECT_LT(checked, 1u << 20) << (checked >> 10) << " KiB";
  try {
    records::check_json_record<std::vector<Message>>(json::check_text(empty_objects));
    ADD_FAILURE() << "empty objects read as messages";
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(), "missing field `message` at line 1 column 3");
  }
}

}  // namespace
}  // namespace quillon
