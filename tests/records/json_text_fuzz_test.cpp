/*
 * Feeds damaged, random and very deep JSON to the text reader and checks its promises on whatever
 * comes out, since no expected result can be written down for such input. Seeds pass through
 * mutate, then read_as_every_type hands each text to read_hostile once per type. The nesting test
 * instead compares the count taken before parsing with the depth of the tree nlohmann builds.
 * Generators start from fixed numbers, so a failure can be repeated with the same standard
 * library.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "utils/json/nesting.hpp"
#include "utils/types.hpp"

namespace quillon {
namespace {

// Starting points close to what the types accept, so that a few edits often land just beside valid
// input, which random bytes rarely do.
const std::vector<std::string> kSeeds = {
    R"({"id":"1","name":"Amoxil","frequency":"1x3","note":"after meals"})",
    R"(["a","b","c","d"])",
    R"([{"from":"2024-01-01","to":null},{"from":null},{},[null,"x"]])",
    R"("en")",
    R"({"ar":null})",
    R"({"name":"CBC","count":-2147483648})",
    R"([1.5e300,-0.0,1e-7,18446744073709551616,0.1,-12])",
    R"({"id":"\u00e9\ud83d\ude00\n","name":"\"","frequency":"\\","note":"/"})",
    "null",
};

// Bytes that make JSON, and some that break it.
constexpr char kAlphabet[] = "{}[]\":,\\ \n\t0123456789-+.eEtrufalsn\"abc\xc3\xa9\xff\x01u";

// Makes one to four edits, each on the result of the one before, so the position is drawn anew for
// the current length. Empty text needs care: size() - 1 would wrap around, so the position is 0,
// insertion still works, and erasing or replacing is skipped.
std::string mutate(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, 4);
  std::uniform_int_distribution<int> kind(0, 3);
  // Both bounds are inclusive and sizeof counts the terminating zero, so - 2 is the index of the
  // last real character.
  std::uniform_int_distribution<std::size_t> letter(0, sizeof(kAlphabet) - 2);
  for (int n = edits(random); n > 0; --n) {
    const std::size_t at = text.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    switch (kind(random)) {
      case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), kAlphabet[letter(random)]); break;
      case 1:
        if (!text.empty()) text.erase(at, 1);
        break;
      case 2:
        if (!text.empty()) text[at] = kAlphabet[letter(random)];
        break;
      // With "abcdef" and at = 4 this joins "abcd" and "cdef" into "abcdcdef". As at / 2 never
      // exceeds at, substr stays in range. In a run of brackets, at = 200 adds 100 levels.
      default: text = text.substr(0, at) + text.substr(at / 2);  // repeat a slice
    }
  }
  return text;
}

std::string random_text(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(0, 48);
  std::uniform_int_distribution<std::size_t> letter(0, sizeof(kAlphabet) - 2);
  std::string text(length(random), ' ');
  for (char& c : text) c = kAlphabet[letter(random)];
  return text;
}

// Reads `text` as a T. Only ReadError may escape, its text always ends with the position; a
// text that reads also reads, to the same record, from the parsed value.
template <class T>
void read_hostile(const std::string& text) {
  // The line starts at 1 but the column may be 0, as after a newline. Being static, the pattern is
  // compiled once per T.
  static const std::regex kPositioned(" at line [1-9][0-9]* column [0-9]+$");
  std::optional<T> from_text;
  try {
    from_text = records::read_json_text<T>(text);
  } catch (const records::ReadError& error) {
    ASSERT_TRUE(std::regex_search(error.what(), kPositioned)) << error.what() << " for " << text;
    return;
  }
  // Records are compared through their written text, so T needs no equality operator. Reading that
  // text and writing it again must change nothing.
  const std::string written = records::to_json_text(*from_text);
  EXPECT_EQ(records::to_json_text(records::read_json_text<T>(written)), written) << text;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return;
  }
  EXPECT_EQ(records::to_json_text(records::read_json<T>(parsed)), written) << text;
}

// Text that suits one type is mostly wrong for the others, so each input exercises both success
// and type errors.
void read_as_every_type(const std::string& text) {
  read_hostile<PrescriptionItem>(text);
  read_hostile<std::vector<FromTo>>(text);
  read_hostile<Locale>(text);
  read_hostile<std::optional<Common>>(text);
  read_hostile<std::vector<double>>(text);
  read_hostile<std::vector<std::string>>(text);
}

TEST(JsonTextFuzz, HostileTextsNeverCrashTheReader) {
  std::mt19937 random(20240521);
  std::uniform_int_distribution<std::size_t> seed(0, kSeeds.size() - 1);
  for (int round = 0; round < 2500; ++round) {
    read_as_every_type(mutate(kSeeds[seed(random)], random));
    read_as_every_type(random_text(random));
  }
  // The unedited seeds make sure that successful reads are covered too, whatever the edits did.
  for (const std::string& seed_text : kSeeds) read_as_every_type(seed_text);
}

// The levels of a value nlohmann has read (the texts below nest a few hundred deep at most).
std::size_t nesting_of(const nlohmann::json& value) {
  // A scalar adds no level, so `[]` is 1 and `[[],1]` is 2.
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& item : value) deepest = std::max(deepest, nesting_of(item));
  return deepest + 1;
}

// The count before parsing is exact for JSON, whatever strings and escapes hide brackets: a text
// is refused for its nesting exactly when it nests too deep, and both parsers agree.
TEST(JsonTextFuzz, NestingIsCountedExactlyBeforeParsing) {
  const std::size_t limit = json::kMaxNesting;
  // These sit at the limit or just past it, some with brackets beside quotation marks, so a single
  // edit can tip the count either way.
  const std::vector<std::string> deep_seeds = {
      std::string(limit, '[') + R"("["]{\")" + std::string(limit, ']'),
      std::string(limit - 1, '[') + R"({"a[":"}"","b":[1,"]"]})" + std::string(limit - 1, ']'),
      std::string(limit + 1, '[') + std::string(limit + 1, ']'),
      "[" + std::string(limit - 2, '[') + R"(["\\",""[[["])" + std::string(limit - 2, ']') + "]",
  };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> seed(0, deep_seeds.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = mutate(deep_seeds[seed(random)], random);
    const bool too_deep = json::nesting_past_limit(text).has_value();
    // The exact count is compared only for valid JSON, since other text has no tree to measure.
    if (nlohmann::json::accept(text)) {
      EXPECT_EQ(too_deep, nesting_of(nlohmann::json::parse(text)) > limit) << text;
    }
    bool bounded_reads = true;
    try {
      json::parse_bounded(text);
    } catch (const nlohmann::json::exception&) {  // a syntax error, too deep, or 1e400
      bounded_reads = false;
    }
    // Checks both directions: valid text within the limit must be read, and nothing else may be.
    EXPECT_EQ(bounded_reads, nlohmann::json::accept(text) && !too_deep) << text;
    if (too_deep) EXPECT_THROW(json::check_text(text), records::ReadError) << text;
  }
}

TEST(JsonTextFuzz, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Covers both sides of the limit and a depth at which one stack frame per level could run out.
  // Unclosed brackets must be refused as well, and the objects nest under a key `a` that the
  // records here don't know, so skipped values are bounded too.
  for (const std::size_t depth : {json::kMaxNesting - 1, json::kMaxNesting, json::kMaxNesting + 1, std::size_t{100000}}) {
    read_as_every_type(std::string(depth, '[') + std::string(depth, ']'));
    read_as_every_type(std::string(depth, '['));
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    read_as_every_type(objects + "1" + std::string(depth, '}'));
  }
  constexpr std::size_t kLimit = json::kMaxNesting;
  // Checked without a target type, so the limit itself can pass; the reads above may fail on type
  // first.
  EXPECT_NO_THROW(json::check_text(std::string(kLimit, '[') + std::string(kLimit, ']')));
  EXPECT_THROW(json::check_text(std::string(kLimit + 1, '[') + std::string(kLimit + 1, ']')), records::ReadError);
}

}  // namespace
}  // namespace quillon
