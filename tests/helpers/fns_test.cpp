/*
 * Checks the small text helpers with tables of inputs and expected results, and the local address
 * lookup through the environment variable QUILLON_LOCAL_IP. The last address test depends on the
 * machine's routes, which has_default_route reads, and is skipped where a default route exists.
 */
#include "utils/helpers/fns.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"

namespace quillon {
namespace {

using Pieces = std::vector<std::string>;

// The leading comma goes first, then the rest is split: ",,a" becomes ",a" and gives "" and "a",
// while "," becomes empty and gives no pieces, not one empty piece.
TEST(SplitCommaList, DropsOneLeadingCommaAndKeepsEmptyAndBlankPieces) {
  const struct {
    const char* text;
    Pieces expected;
  } cases[] = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {",a,b", {"a", "b"}},
      {",", {}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {" a", {" a"}},
      {",,a", {"", "a"}},
      {"a", {"a"}},
      {"a, b", {"a", " b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_comma_list(c.text), c.expected) << "input: \"" << c.text << '"';
}

// The first character is dropped whatever it is, so "x2.0.0+build.7" passes. 3.2.0 itself is out,
// and a pre-release is refused even between the bounds, as 2.5.0-beta.1 shows.
TEST(IsCompatibleVersion, AcceptsFrom2_0_0UpTo3_2_0AfterDroppingTheFirstCharacter) {
  const struct {
    const char* text;
    bool compatible;
  } cases[] = {
      {"v2.0.0", true},
      {"v3.1.9", true},
      {"v2.5.0", true},
      {"V3.1.99999", true},
      {"x2.0.0+build.7", true},
      {"v3.2.0", false},
      {"v1.9.9", false},
      {"v4.0.0", false},
      {"v2.5.0-beta.1", false},
      {"v3.2.0-rc.1", false},
      {"v2.1", false},
      {"", false},
      {"v", false},
      {"2.1.0", false},  // loses its "2" and reads ".1.0"
      {"v02.1.0", false},
      {"v2.01.0", false},
      {"v2.1.0.0", false},
      {"v2.1.0-", false},
      {"v2.1.0+", false},
      {"v2.1.0-beta..1", false},
      {"v2.1.0-01", false},
      {"v 2.1.0", false},
      {"v2.1.0 ", false},
      {"v2.a.0", false},
      {"v99999999999999999999.0.0", false},
      {"\xc3\xa9" "2.1.0", false},  // a two-byte first character leaves a broken byte behind
  };
  for (const auto& c : cases) EXPECT_EQ(is_compatible_version(c.text), c.compatible) << "input: \"" << c.text << '"';
}

TEST(LocalIpText, WritesTheOverriddenAddressInDottedForm) {
  testing::ScopedEnv local_ip("QUILLON_LOCAL_IP", "127.0.0.1");
  EXPECT_EQ(get_local_ip_text(), "127.0.0.1");
}

// An empty override gives an empty text, not an error.
TEST(LocalIpText, IsEmptyWhenNoAddressIsFound) {
  testing::ScopedEnv local_ip("QUILLON_LOCAL_IP", "");
  EXPECT_EQ(get_local_ip_text(), "");
}

// Looks for destination 00000000 in Linux's IPv4 route table. If the file can't be opened, the
// reads fail and the answer is false.
bool has_default_route() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  // The first line holds the column titles.
  std::getline(routes, line);
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination;
    if (fields >> name >> destination && destination == "00000000") return true;
  }
  return false;
}

TEST(LocalIpText, IsEmptyOnAMachineWithoutADefaultRoute) {
  testing::ScopedEnv local_ip("QUILLON_LOCAL_IP", std::nullopt);
  if (has_default_route()) GTEST_SKIP() << "this network has a default route (tests run under unshare --net)";
  EXPECT_EQ(get_local_ip_text(), "");
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The blank list goes beyond ASCII, to the no-break space and U+FEFF, but U+200B is not blank.
// "\xc2" and "\xef\xbb" are cut-off beginnings of such characters and must not count as them.
TEST(IsBlank, OnlyWhiteSpaceIsBlank) {
  for (const std::string text : {"", " ", "\t\r\n\v\f", "\u00a0", "\u2003\u200a", "\u3000", "\ufeff",
                                 "\u2028 \u2029\u205f\u202f\u1680"}) {
    EXPECT_TRUE(is_blank(text)) << text;
  }
  for (const std::string text : {"a", " a ", "é", "\u200b", "\u0660", "ا", "\xff", "\xc2", "\xef\xbb"}) {
    EXPECT_FALSE(is_blank(text)) << text;
  }
}

}  // namespace
}  // namespace quillon
