#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon {
namespace {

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

std::string mutate(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, 4);
  std::uniform_int_distribution<int> kind(0, 3);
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
  static const std::regex kPositioned(" at line [1-9][0-9]* column [0-9]+$");
  std::optional<T> from_text;
  try {
    from_text = records::read_json_text<T>(text);
  } catch (const records::ReadError& error) {
    ASSERT_TRUE(std::regex_search(error.what(), kPositioned)) << error.what() << " for " << text;
    return;
  }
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
  for (const std::string& seed_text : kSeeds) read_as_every_type(seed_text);
}

TEST(JsonTextFuzz, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  for (const std::size_t depth : {127U, 128U, 129U, 100000U}) {
    read_as_every_type(std::string(depth, '[') + std::string(depth, ']'));
    read_as_every_type(std::string(depth, '['));
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    read_as_every_type(objects + "1" + std::string(depth, '}'));
  }
  EXPECT_NO_THROW(json::parse_text(std::string(128, '[') + std::string(128, ']')));
  EXPECT_THROW(json::parse_text(std::string(129, '[') + std::string(129, ']')), records::ReadError);
}

}  // namespace
}  // namespace quillon
