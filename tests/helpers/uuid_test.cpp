/*
 * Draws 20,000 ids and checks their form, their uniqueness and the spread of each digit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "utils/helpers/uuid.hpp"

namespace quillon {
namespace {

TEST(NewUuid, EveryIdIsACanonicalVersion4UuidAndNoneRepeats) {
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  // Every digit that is not fixed runs from 0 to f somewhere among the ids.
  std::string ones = new_uuid_v4();
  std::string zeros = ones;
  for (int i = 0; i < 20000; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, canonical)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
    for (std::size_t c = 0; c < id.size(); ++c) {
      // Characters compare correctly because ASCII puts 0-9 before a-f. The version digit stays 4
      // and the variant digit runs from 8 to b, hence the fixed places in the expected extremes.
      ones[c] = std::max(ones[c], id[c]);
      zeros[c] = std::min(zeros[c], id[c]);
    }
  }
  EXPECT_EQ(ones, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(zeros, "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace quillon
