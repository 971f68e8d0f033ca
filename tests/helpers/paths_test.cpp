/*
 * Checks which folders and which local IPv4 address the platform layer picks. The folder tests
 * steer the lookups through environment variables, with temporary folders in place of the real
 * home, and the runtime-folder tests occupy candidate paths beforehand to see which one is chosen
 * and how the others are refused. The address tests pass a routing table and an interface list as
 * plain data, so the machine's own network plays no part in them. Environment settings hold for
 * the whole process, so blocks end one setting before the next lookup needs another.
 */
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"
#include "support/squat.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;

// The log folder nests in the application folder, and that one in the data folder, so a single
// variable moves all three.
TEST(AppFolders, FollowXdgDataHomeAndTheApplicationIdentifier) {
  TempDir home;
  ScopedEnv data_home("XDG_DATA_HOME", (home / "data").string());
  EXPECT_EQ(local_app_data_dir(), home / "data");
  EXPECT_EQ(app_dir(), home / "data" / "com.tellaro.quillon");
  EXPECT_EQ(log_dir(), home / "data" / "com.tellaro.quillon" / "logs");
}

TEST(AppFolders, FallBackToHomeWhenXdgDataHomeIsUnsetOrRelative) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  // Unset, empty and relative values all count as no value: each round must end in the same folder
  // below HOME.
  for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                 std::optional<std::string>{"relative/data"}}) {
    ScopedEnv data_home("XDG_DATA_HOME", value);
    EXPECT_EQ(app_dir(), home / ".local" / "share" / "com.tellaro.quillon");
  }
}

TEST(DesktopDir, IsXdgDesktopDirElseDesktopInHome) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  // No user-dirs file of the machine's user takes part.
  ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv desktop("XDG_DESKTOP_DIR", (home / "Schreibtisch").string());
    EXPECT_EQ(desktop_dir(), home / "Schreibtisch");
  }
  // Without the variable the answer is plain "Desktop" joined to HOME. Nothing creates that folder
  // here, so the lookup must not depend on its existence.
  ScopedEnv desktop("XDG_DESKTOP_DIR", std::nullopt);
  EXPECT_EQ(desktop_dir(), home / "Desktop");
}

TEST(RuntimeDir, IsXdgRuntimeDirElseAPrivateFolderUnderTmp) {
  TempDir runtime;
  // TMPDIR would move the fallback elsewhere, so it is cleared before the parent is compared with
  // /tmp.
  ScopedEnv temporary("TMPDIR", std::nullopt);
  {
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_EQ(runtime_dir(), runtime.path());
  }
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
  const auto folder = runtime_dir();
  EXPECT_EQ(folder.parent_path(), "/tmp");
  struct stat info{};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below instead
  // of passing as its target.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, getuid());
  // 077 keeps the bits of group and others: mode 0700 gives 0, while 0755 would give 055 and fail.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(RuntimeDir, ASquattedCandidateIsPassedOverForTheNext) {
  TempDir root;
  int number = 0;
  for (const auto& [name, way] : testing::squat_cases()) {
    SCOPED_TRACE(name);
    const auto squatted = root / fmt::format("shared-{}", number);
    // The number goes up only after both names are built, so the first round uses shared-0 and
    // own-0 and the next shared-1 and own-1. Fresh names keep what one case leaves behind out of
    // the next.
    const auto fallback = root / fmt::format("own-{}", number++);
    testing::squat(squatted, way);
    // Candidates are tried in order. The first is occupied and the second does not exist yet, so
    // the choice must also create it.
    const auto choice = detail::pick_runtime_dir({squatted, fallback}, getuid());
    EXPECT_EQ(choice.folder, fallback);
    ASSERT_EQ(choice.refused.size(), 1u);
    // A refusal reads "<path>: <reason>", which lets the message be matched to its candidate.
    EXPECT_TRUE(choice.refused[0].starts_with(squatted.string() + ": ")) << choice.refused[0];
    // The fallback is made private; the squatted name is left as its maker left it.
    struct stat info{};
    ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST(RuntimeDir, AMissingCandidateIsMadePrivateAndAnExistingPrivateOneUsed) {
  TempDir root;
  const auto fresh = root / "fresh";
  EXPECT_EQ(detail::pick_runtime_dir({fresh}, getuid()).folder, fresh);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  // The folder made by the first call is now an existing private one. It is taken as it is, and
  // "other" is not needed, so nothing is refused.
  const auto choice = detail::pick_runtime_dir({fresh, root / "other"}, getuid());
  EXPECT_EQ(choice.folder, fresh);
  EXPECT_TRUE(choice.refused.empty());
  // One whose parent is missing cannot be made.
  EXPECT_TRUE(detail::refuse_runtime_folder(root / "no" / "parent", getuid()));
}

TEST(RuntimeDir, WithoutAnyPrivateCandidateTheFailureNamesEachRefusal) {
  TempDir root;
  testing::squat(root / "a", testing::Squat::File);
  testing::squat(root / "b", testing::Squat::FolderOpenToAll);
  const auto choice = detail::pick_runtime_dir({root / "a", root / "b"}, getuid());
  // Picking does not throw when every candidate fails: it returns an empty folder together with
  // the refusals. Only required() turns that into an Error.
  EXPECT_TRUE(choice.folder.empty());
  try {
    choice.required();
    // Reached only if required() returns normally, which would otherwise let the test pass without
    // checking any message.
    FAIL() << "expected an error";
  } catch (const Error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find((root / "a").string() + ": it is not a folder"), std::string::npos) << text;
    // The mode is printed in octal. Others can only read and enter a 755 folder, not write to it,
    // yet that is already enough for a refusal.
    EXPECT_NE(text.find((root / "b").string() + ": its mode is 755, not 700"), std::string::npos) << text;
  }
}

TEST(RuntimeDir, ATakenSharedFolderLeadsToTheApplicationFolder) {
  TempDir root;
  ScopedEnv data_home("XDG_DATA_HOME", (root / "data").string());
  ScopedEnv temporary("TMPDIR", (root / "tmp").string());
  fs::create_directories(root / "tmp");
  for (const std::optional<std::string>& runtime : {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime);
    // The user id is part of the shared name, so different users look for different folders under
    // the same temporary folder.
    const auto shared = root / "tmp" / fmt::format("com.tellaro.quillon-{}", getuid());
    fs::remove_all(shared);
    EXPECT_EQ(runtime_dir(), shared);
    // runtime_dir() has just created this folder, and it has to go before the squat can take its
    // name.
    fs::remove_all(shared);
    testing::squat(shared, testing::Squat::OpenFolderOfAnotherUser);
    const auto choice = choose_runtime_dir();
    EXPECT_EQ(choice.folder, root / "data" / "com.tellaro.quillon" / "runtime");
    // One refusal, not two: an unset or relative XDG_RUNTIME_DIR is no candidate at all, so only
    // the shared folder is reported.
    ASSERT_EQ(choice.refused.size(), 1u);
    EXPECT_NE(choice.refused[0].find("belongs to the user 4242"), std::string::npos) << choice.refused[0];
  }
  // A squatted runtime folder of the environment counts for nothing either.
  testing::squat(root / "xdg", testing::Squat::LinkToAFolder);
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", (root / "xdg").string());
  const auto choice = choose_runtime_dir();
  EXPECT_EQ(choice.folder, root / "data" / "com.tellaro.quillon" / "runtime");
  // The shared folder is still occupied from the last round of the loop, so it is refused second,
  // after the link named by the environment.
  ASSERT_EQ(choice.refused.size(), 2u);
  EXPECT_EQ(choice.refused[0], (root / "xdg").string() + ": it is a link");
}

TEST(ParseIpv4, AcceptsOnlyStrictDottedDecimal) {
  EXPECT_EQ(parse_ipv4("127.0.0.1"), (Ipv4Address{{127, 0, 0, 1}}));
  EXPECT_EQ(parse_ipv4("255.255.255.255"), (Ipv4Address{{255, 255, 255, 255}}));
  EXPECT_EQ(parse_ipv4("0.0.0.0"), (Ipv4Address{{0, 0, 0, 0}}));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4", "1..2.3",
                          "1.2.3.-4", "a.b.c.d", "1.2.3.1000", "::1", "1.2.3.4/24"}) {
    EXPECT_EQ(parse_ipv4(bad), std::nullopt) << bad;
  }
  EXPECT_EQ((Ipv4Address{{192, 168, 1, 20}}).dotted(), "192.168.1.20");
}

// The column titles of the Linux routing table. In the rows below them addresses are hexadecimal
// with the bytes reversed: 0101000A stands for 10.0.1.1.
constexpr std::string_view kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(LocalIpv4, TakesTheFirstAddressOfAnInterfaceCarryingTheDefaultRoute) {
  const std::string routes = std::string(kRouteHeader) +
                             "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
                             "eth1\t00000000\t0101000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                             "eth1\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  const std::vector<detail::InterfaceIpv4> addresses{
      {"lo", {{127, 0, 0, 1}}},
      {"wlan0", {{192, 168, 0, 7}}},  // listed first, but carries no default route
      {"eth1", {{10, 0, 1, 5}}},
      {"eth1", {{10, 0, 1, 6}}},
  };
  // Only the second row has both destination and mask zero, which makes eth1 the interface to look
  // for. Of its two addresses the one listed first wins, 10.0.1.5.
  const auto found = detail::pick_local_ipv4(routes, addresses);
  ASSERT_TRUE(std::holds_alternative<Ipv4Address>(found));
  EXPECT_EQ(std::get<Ipv4Address>(found), (Ipv4Address{{10, 0, 1, 5}}));
}

TEST(LocalIpv4, IsNotFoundWithoutADefaultRoute) {
  const std::string routes = std::string(kRouteHeader) + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  const auto found = detail::pick_local_ipv4(routes, {{"eth0", {{192, 168, 0, 2}}}});
  ASSERT_TRUE(std::holds_alternative<AddressLookupFailure>(found));
  EXPECT_EQ(std::get<AddressLookupFailure>(found).kind, AddressLookupFailureKind::NotFound);
  // A table of titles alone, with no interfaces, is an ordinary failure value too and not an
  // exception.
  EXPECT_TRUE(std::holds_alternative<AddressLookupFailure>(detail::pick_local_ipv4(kRouteHeader, {})));
}

TEST(LocalIpv4, IsNotFoundWhenTheDefaultRouteInterfaceHasNoIpv4Address) {
  const std::string routes = std::string(kRouteHeader) + "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
  // eth0 has an address but not the default route, so it must not stand in for ppp0.
  EXPECT_TRUE(std::holds_alternative<AddressLookupFailure>(
      detail::pick_local_ipv4(routes, {{"eth0", {{192, 168, 0, 2}}}})));
}

TEST(LocalIpv4, EnvironmentOverrideReplacesTheLookup) {
  {
    ScopedEnv local_ip("QUILLON_LOCAL_IP", "127.0.0.1");
    const auto found = get_local_ipv4();
    ASSERT_TRUE(std::holds_alternative<Ipv4Address>(found));
    EXPECT_EQ(std::get<Ipv4Address>(found).dotted(), "127.0.0.1");
  }
  // An override that does not parse gives a failure; it is not skipped in favour of the real
  // lookup.
  ScopedEnv local_ip("QUILLON_LOCAL_IP", "not an address");
  EXPECT_TRUE(std::holds_alternative<AddressLookupFailure>(get_local_ipv4()));
}

}  // namespace
}  // namespace quillon::platform
