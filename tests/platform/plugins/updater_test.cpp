/*
 * Runs the updater against a fake update server and a throwaway install folder, from the version
 * check to the replaced program. The fixture writes an old program file, and offer() puts a
 * package and a signed manifest on the server and calls check(), whose rid download_and_install()
 * then takes. A check has to come first, because an install names its offer by that id. Failure
 * cases look at the program file afterwards, which must still hold the old text. The tests after
 * the fixture ones cover endpoint placeholders, version ordering and the minisign format, the last
 * in both directions against the real command line tool.
 */
#include "platform/plugins/updater.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "fakes/minisign_signer.hpp"
#include "fakes/plugin_caller.hpp"
#include "fakes/update_server.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/plugins/register.hpp"
#include "support/files.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeUpdateServer;
using testing::MinisignSigner;
using testing::read_text_file;

// The literal is split after \x7f because a hex escape takes every hex digit that follows, and the
// E of ELF is one. The four leading bytes are the ELF magic number, which sets these texts apart
// from the script and plain text refused further down.
const std::string kOldProgram = "\x7f" "ELF the program of version 3.3.18";
const std::string kNewProgram = "\x7f" "ELF the program of version 3.4.0";

void write_file(const fs::path& path, std::string_view contents) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // caller goes on. Opening truncates an existing file but leaves its mode as it was.
  std::ofstream(path, std::ios::binary) << contents;
}

// Gives each test its own install folder, server and signing key. GoogleTest builds a new fixture
// object per test, so served files, requests and the program file do not carry over from one test
// to the next.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    fs::create_directories(install_dir);
    write_file(target, kOldProgram);
    // Mode 0750 is set explicitly so that the result does not depend on the umask;
    // SignedPackageReplacesTheProgram expects the same bits after an install.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  UpdaterOptions options() const {
    // Fields not set here keep the defaults of UpdaterOptions. The paths expected below, with
    // linux, x86_64 and 3.3.18 in them, rest on those defaults.
    UpdaterOptions options;
    options.endpoint = server.origin() + std::string(kUpdateEndpointPath);
    // The key belongs to the fixture's signer, so its signatures verify and those of any other
    // MinisignSigner do not.
    options.public_key = signer.public_key_base64();
    options.install_target = target;
    return options;
  }

  // A manifest offering `version` with the package at /packages/update.tar.gz.
  nlohmann::json manifest(const std::string& version, const std::string& signature) const {
    // nlohmann::json turns a braced list of pairs that start with a string into an object. The
    // windows-i686 entry must not stand in for the Linux one: UnusableAnswersFailTheCheck erases
    // linux-x86_64 and expects an error although this entry remains.
    return {
        {"version", version},
        {"notes", "Faster patient search"},
        {"pub_date", "2024-05-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.origin() + "/packages/update.tar.gz"}, {"signature", signature}}},
          {"windows-i686", {{"url", "https://elsewhere.example/setup.exe"}, {"signature", "unused"}}}}},
    };
  }

  // Offers version 3.4.0 with `package` served and `signature` in the manifest; returns its rid.
  std::int64_t offer(Updater& updater, const std::string& package, const std::string& signature) {
    // Both answers have to be in place before check() runs, since the manifest is fetched there
    // and its package address is used by the later install.
    server.serve_file("/packages/update.tar.gz", package);
    server.answer_manifest(200, manifest("3.4.0", signature).dump());
    const auto offer = updater.check();
    // ASSERT_TRUE contains a plain return and does not compile in a function that returns a value,
    // hence EXPECT_TRUE.
    EXPECT_TRUE(offer.is_object());
    return offer.value("rid", std::int64_t{0});
  }

  // Files left beside the program other than the program itself.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir)) {
      // The iterator yields install_dir joined with the entry name, the same form as target, so
      // comparing the paths is enough. Anything else found here would be a download or a copy that
      // an install left behind.
      if (entry.path() != target) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Members are initialized in the order of declaration: install_dir needs dir, and target needs
  // install_dir. Keep that order when adding members.
  testing::TempDir dir;
  fs::path install_dir = dir / "bin";
  fs::path target = install_dir / "tellaro-quillon";
  FakeUpdateServer server;
  MinisignSigner signer;
};

TEST_F(UpdaterTest, NoUpdateAsksTheEndpointOfThisBuild) {
  Updater updater(options());
  server.answer_manifest(204);
  EXPECT_TRUE(updater.check().is_null());
  // Comparing the whole vector also proves that the check made exactly one request.
  EXPECT_EQ(server.requested_paths(), std::vector<std::string>{"/updates/Quillon/linux/x86_64/3.3.18"});
}

TEST_F(UpdaterTest, OnlyANewerVersionIsOffered) {
  Updater updater(options());
  // The version is both the input and the failure message, so a failing row names itself.
  struct Case {
    std::string version;
    bool offered;
  };
  // The running version is 3.3.18. Parts compare as numbers, so 3.10.0 is newer (10 > 3) although
  // it sorts lower as text. 3.3.18-rc.1 comes before its release, build metadata such as +build.7
  // does not count, and a leading v is accepted. A pre-release of a higher version, 3.4.0-beta.1,
  // is still offered.
  for (const auto& [version, offered] : {Case{"3.3.17", false}, Case{"3.3.18", false}, Case{"v3.3.18", false},
                                         Case{"3.3.18-rc.1", false}, Case{"2.99.99", false},
                                         Case{"3.3.18+build.7", false}, Case{"3.3.19", true}, Case{"3.10.0", true},
                                         Case{"3.4.0-beta.1", true}, Case{"v4.0.0", true}}) {
    // The signature here belongs to no package: check() reports the offer without verifying it,
    // and verification belongs to the install.
    server.answer_manifest(200, manifest(version, "c2ln").dump());
    EXPECT_EQ(updater.check().is_object(), offered) << version;
  }
}

TEST_F(UpdaterTest, OfferCarriesWhatTheInterfaceReads) {
  Updater updater(options());
  const auto sent = manifest("3.4.0", "c2ln");
  server.answer_manifest(200, sent.dump());
  const auto offer = updater.check();
  ASSERT_TRUE(offer.is_object());
  EXPECT_TRUE(offer["rid"].is_number_integer());
  EXPECT_EQ(offer["available"], true);
  EXPECT_EQ(offer["version"], "3.4.0");
  EXPECT_EQ(offer["currentVersion"], "3.3.18");
  EXPECT_EQ(offer["date"], "2024-05-01T10:00:00Z");
  EXPECT_EQ(offer["body"], "Faster patient search");
  // The manifest is passed on whole, including the platforms that do not concern this machine.
  EXPECT_EQ(offer["rawJson"], sent);
  // The same offer checked again keeps its id; another one gets a new id.
  EXPECT_EQ(updater.check()["rid"], offer["rid"]);
  auto other = manifest("3.4.1", "c2ln");
  // Without notes the body must be JSON null, not an empty string, so the interface can tell the
  // two apart.
  other.erase("notes");
  server.answer_manifest(200, other.dump());
  const auto second = updater.check();
  EXPECT_NE(second["rid"], offer["rid"]);
  EXPECT_TRUE(second["body"].is_null());
}

TEST_F(UpdaterTest, UnusableAnswersFailTheCheck) {
  Updater updater(options());
  auto without_platform = manifest("3.4.0", "c2ln");
  without_platform["platforms"].erase("linux-x86_64");
  auto plain_http_package = manifest("3.4.0", "c2ln");
  // The package address is judged during the check, so an offer with this plain http address fails
  // before anything is downloaded.
  plain_http_package["platforms"]["linux-x86_64"]["url"] = "http://downloads.example/update.tar.gz";
  struct Case {
    int status;
    std::string body;
  };
  // The rows fail at different stages: the HTTP status, JSON parsing, the version text, the
  // missing platform entry and the package address. The same Updater serves them all, so one
  // failed check must not spoil the next.
  for (const auto& [status, body] : {Case{500, ""}, Case{200, "not json"}, Case{200, R"({"version":"three"})"},
                                     Case{200, without_platform.dump()}, Case{200, plain_http_package.dump()}}) {
    server.answer_manifest(status, body);
    EXPECT_THROW(updater.check(), Error) << status << " " << body;
  }
  UpdaterOptions unset = options();
  unset.endpoint.clear();
  // Construction and check() are both inside the macro, so the error may come from either.
  EXPECT_THROW(Updater(unset).check(), Error);
}

TEST_F(UpdaterTest, SignedPackageReplacesTheProgram) {
  struct Case {
    std::string name;
    std::string package;
    bool prehashed;
  };
  // The rows show how the program is found. An entry named tellaro-quillon is taken from any
  // folder of the archive, even beside other files; a single file is taken under whatever name;
  // and a package that is no archive is the program itself.
  const std::vector<Case> cases = {
      {"tar.gz, prehashed", testing::make_tar_gz({{"tellaro-quillon", kNewProgram}}), true},
      {"tar.gz, legacy", testing::make_tar_gz({{"README", "notes"}, {"dist/tellaro-quillon", kNewProgram}}), false},
      {"tar.gz, one file", testing::make_tar_gz({{"program", kNewProgram}}), true},
      {"plain file", kNewProgram, true},
  };
  for (const auto& [name, package, prehashed] : cases) {
    // The previous row left the new program in place. Without this reset, the comparison below
    // would pass even if the install did nothing.
    write_file(target, kOldProgram);
    Updater updater(options());
    // The signature covers the package as it is served, that is the compressed bytes, not the
    // program inside.
    const auto rid = offer(updater, package, signer.signature_base64(package, prehashed));
    EXPECT_NO_THROW(updater.download_and_install(rid)) << name;
    EXPECT_EQ(read_text_file(target), kNewProgram) << name;
    // The replacement has to keep mode 0750 from the fixture; losing the execute bit would leave a
    // program that cannot start.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
        << name;
    EXPECT_TRUE(leftovers().empty()) << name;
  }
}

TEST_F(UpdaterTest, PackageThatFailsVerificationReplacesNothing) {
  const std::string package = testing::make_tar_gz({{"tellaro-quillon", kNewProgram}});
  const std::string good_file = signer.signature_file(package);
  MinisignSigner stranger;
  std::string altered_comment = good_file;
  // The 10 characters of "timestamp:" give way to 11, which puts a 9 in front of the number. The
  // signature of the package itself stays intact; a minisign file carries a second signature that
  // covers the trusted comment, and that one no longer matches.
  altered_comment.replace(altered_comment.find("timestamp:"), 10, "timestamp:9");

  struct Case {
    std::string name;
    std::string served;     // the package the server hands out
    std::string signature;  // Base64, as in the manifest
  };
  // Each row breaks one thing. The tampered package keeps its length and differs in its last byte,
  // so a comparison of sizes would not notice it.
  const std::vector<Case> cases = {
      {"signature of other data", package, signer.signature_base64("another package")},
      {"another key", package, stranger.signature_base64(package)},
      {"tampered package", package.substr(0, package.size() - 1) + "x", testing::base64(good_file)},
      {"truncated signature", package, testing::base64(good_file.substr(0, good_file.size() / 2))},
      {"altered trusted comment", package, testing::base64(altered_comment)},
      {"not Base64", package, "%%%"},
      {"empty", package, ""},
  };
  for (const auto& [name, served, signature] : cases) {
    Updater updater(options());
    const auto rid = offer(updater, served, signature);
    // A try block is used because EXPECT_THROW cannot look at the message. ADD_FAILURE does not
    // return, so the remaining rows still run.
    try {
      updater.download_and_install(rid);
      ADD_FAILURE() << name << " was installed";
    } catch (const Error& refused) {
      // Error is also what a missing package raises, so the type alone would not show that
      // verification was the step that failed.
      EXPECT_NE(std::string(refused.what()).find("refused"), std::string::npos) << name << ": " << refused.what();
    }
    EXPECT_EQ(read_text_file(target), kOldProgram) << name;
    EXPECT_TRUE(leftovers().empty()) << name;
  }
}

TEST_F(UpdaterTest, ForeignKeyIsNamedInTheRefusal) {
  MinisignSigner stranger;
  const std::string package = kNewProgram;
  Updater updater(options());
  const auto rid = offer(updater, package, stranger.signature_base64(package));
  try {
    updater.download_and_install(rid);
    FAIL() << "installed";
  } catch (const Error& refused) {
    // The expected id is that of the key that made the signature, not of the key the updater
    // holds.
    EXPECT_NE(std::string(refused.what()).find(minisign_key_id_text(stranger.key_id())), std::string::npos)
        << refused.what();
  }
}

TEST_F(UpdaterTest, SignedPackageWithoutAProgramIsRefused) {
  // In order: a script, an archive with two programs of which neither has the expected name, an
  // archive whose rightly named entry is not ELF, and gzip magic bytes followed by data that
  // cannot be unpacked.
  for (const std::string& package : {std::string("#!/bin/sh\necho not a program\n"),
                                     testing::make_tar_gz({{"a", "\x7f" "ELF one"}, {"b", "\x7f" "ELF two"}}),
                                     testing::make_tar_gz({{"tellaro-quillon", "text"}}),
                                     std::string("\x1f\x8b truncated gzip")}) {
    Updater updater(options());
    // The signature is genuine for each package, so verification passes and the refusal has to
    // come from the contents.
    const auto rid = offer(updater, package, signer.signature_base64(package));
    EXPECT_THROW(updater.download_and_install(rid), Error);
    EXPECT_EQ(read_text_file(target), kOldProgram);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(UpdaterTest, MissingPackageOrUnknownOfferReplacesNothing) {
  Updater updater(options());
  // The manifest offers a package that was not given to the server, so the check succeeds and the
  // download fails.
  server.answer_manifest(200, manifest("3.4.0", signer.signature_base64(kNewProgram)).dump());
  const auto rid = updater.check()["rid"].get<std::int64_t>();
  EXPECT_THROW(updater.download_and_install(rid), Error);  // 404
  // One check has been made, so this id belongs to no offer.
  EXPECT_THROW(updater.download_and_install(rid + 100), Error);
  EXPECT_EQ(read_text_file(target), kOldProgram);
}

TEST_F(UpdaterTest, SecondInstallWhileOneRunsIsRefused) {
  Updater updater(options());
  const auto rid = offer(updater, kNewProgram, signer.signature_base64(kNewProgram));
  // Holding the file back keeps the first install in its download for as long as the test needs,
  // with no reliance on timing.
  server.hold_files();
  auto first = std::async(std::launch::async, [&] { updater.download_and_install(rid); });
  // The first install is under way once its download has been asked for.
  if (!server.wait_for_request("/packages/update.tar.gz")) {
    // The future of std::async waits for its task when it is destroyed. FAIL returns from the
    // test, so without this release the return would hang on the held download.
    server.release_files();
    FAIL() << "the first install never asked for its package";
  }
  EXPECT_THROW(updater.download_and_install(rid), Error);
  server.release_files();
  // get() rethrows what the first install threw, so this also shows that the refused call did not
  // disturb it.
  EXPECT_NO_THROW(first.get());
  // A count of one proves that the second call was turned away before it asked for the package.
  EXPECT_EQ(std::ranges::count(server.requested_paths(), std::string("/packages/update.tar.gz")), 1);
  EXPECT_EQ(read_text_file(target), kNewProgram);
}

TEST_F(UpdaterTest, PluginCommandsThroughTheRegistry) {
  PluginRegistry registry(Acl(dir.path(), "online.example.test"));
  // The address ends in a slash, and the path expected below has no doubled one, so joining must
  // cope with it.
  StationSettings station{.online_services_url = server.origin() + "/",
                          .updater_public_key = signer.public_key_base64()};
  PlatformPluginsOptions plugin_options{.station = station};
  plugin_options.updater = updater_options(station);
  // The target has to be replaced before registration; otherwise the install would aim at the
  // default target instead of the file in the temporary folder.
  plugin_options.updater.install_target = target;
  register_platform_plugins(registry, plugin_options);

  server.serve_file("/packages/update.tar.gz", kNewProgram);
  server.answer_manifest(200, manifest("3.4.0", signer.signature_base64(kNewProgram)).dump());
  // The same command is refused for the print window and granted in the next call, so permission
  // depends on the window and not just on the command.
  const auto refused = testing::call_plugin(registry, "plugin:updater|check", {}, "print");
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.value, "Command plugin:updater|check not allowed by ACL");

  const auto offer = testing::call_plugin(registry, "plugin:updater|check");
  ASSERT_TRUE(offer.resolved) << offer.value;
  EXPECT_EQ(offer.value["version"], "3.4.0");
  // back() is the manifest request because nothing has been downloaded yet.
  EXPECT_EQ(server.requested_paths().back(), "/updates/Quillon/linux/x86_64/3.3.18");

  const auto missing_rid = testing::call_plugin(registry, "plugin:updater|download_and_install", {});
  EXPECT_FALSE(missing_rid.resolved);
  const auto installed =
      testing::call_plugin(registry, "plugin:updater|download_and_install", {{"rid", offer.value["rid"]}});
  EXPECT_TRUE(installed.resolved) << installed.value;
  EXPECT_TRUE(installed.value.is_null());
  EXPECT_EQ(read_text_file(target), kNewProgram);
}

TEST(UpdateEndpoint, PlaceholdersAreFilledAsWrittenAndPercentEncoded) {
  struct Case {
    std::string endpoint;
    std::string filled;
  };
  for (const auto& [endpoint, filled] : {
           // Braces may arrive literally or percent-encoded, with upper or lower case hex digits,
           // in the path or in the query. The last row mixes both forms in one address.
           Case{"https://s.example/updates/Quillon/{{target}}/{{arch}}/{{current_version}}",
                "https://s.example/updates/Quillon/linux/x86_64/3.3.18"},
           Case{"https://s.example/updates/Quillon/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
                "https://s.example/updates/Quillon/linux/x86_64/3.3.18"},
           Case{"https://s.example/u?t=%7b%7btarget%7d%7d&v={{current_version}}", "https://s.example/u?t=linux&v=3.3.18"},
       }) {
    EXPECT_EQ(fill_update_endpoint(endpoint, "linux", "x86_64", "3.3.18"), filled) << endpoint;
  }
}

TEST(UpdateEndpoint, BuiltFromTheOnlineServicesAddress) {
  StationSettings station{.online_services_url = "https://services.example/"};
  const auto options = updater_options(station);
  EXPECT_EQ(fill_update_endpoint(options.endpoint, options.target, options.arch, options.current_version),
            "https://services.example/updates/Quillon/linux/x86_64/3.3.18");
  // The station sets no key of its own, so the built-in one has to come through.
  EXPECT_EQ(options.public_key, kUpdaterPublicKey);
  EXPECT_NO_THROW(parse_minisign_public_key(kUpdaterPublicKey));

  // Another install target is taken from the environment only by the end-to-end tests.
  setenv("QUILLON_UPDATER_TARGET", "/tmp/elsewhere", 1);
  // Cleared explicitly, because a value inherited from the caller's environment would turn the
  // override on and fail the next expectation.
  unsetenv("QUILLON_TEST_HOOKS");
  EXPECT_NE(updater_options(station).install_target, "/tmp/elsewhere");
  setenv("QUILLON_TEST_HOOKS", "1", 1);
  EXPECT_EQ(updater_options(station).install_target, "/tmp/elsewhere");
  // The environment belongs to the whole process, so a variable left set would reach the tests
  // that run later.
  unsetenv("QUILLON_TEST_HOOKS");
  unsetenv("QUILLON_UPDATER_TARGET");
}

TEST(SemanticVersion, PrecedenceAndRefusedTexts) {
  const std::vector<std::string> ascending = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                              "1.0.1",            "1.2.0",         "1.10.0",           "2.0.0"};
  // Compares the 11 neighbouring pairs of the 12 texts. Numeric identifiers rank below words
  // (alpha.1 < alpha.beta) and compare by value (beta.2 < beta.11, 1.2.0 < 1.10.0).
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = parse_semantic_version(ascending[i]);
    const auto higher = parse_semantic_version(ascending[i + 1]);
    // Must be fatal, since the next line dereferences both results.
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*parse_semantic_version("v1.2.3+build.5"), *parse_semantic_version("1.2.3"));
  // Leading zeros are refused in the core and in numeric pre-release parts, as are empty
  // identifiers and surrounding space. The last text has twenty nines, more than an unsigned
  // 64-bit integer can hold, and must be refused rather than wrap around.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
                          " 1.2.3", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// The key line of a public-key file given as Base64 of the whole file.
std::string public_key_line(const std::string& file_base64) {
  // Decoded data is shorter than its Base64 text, so a buffer of the same size is enough; length
  // then tells how much of it is used.
  std::vector<unsigned char> file(file_base64.size());
  size_t length = 0;
  sodium_base642bin(file.data(), file.size(), file_base64.data(), file_base64.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  const std::string text(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
  // The first line is a comment and the key follows it. For "untrusted comment: x\nABC\n" the
  // newline is at 20, start is 21, the next newline is at 24, and the three characters ABC are
  // returned.
  const auto start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Runs a program with an argument vector; its exit status.
// The tool's exit status, or -1 when it could not be started.
int run(const std::vector<std::string>& arguments) {
  const auto result = testing::run_command(arguments);
  // Callers compare with 0, so a tool that is missing and one that fails are treated alike.
  return result ? result->status : -1;
}

TEST(Minisign, SignaturesOfTheMinisignToolVerify) {
  testing::TempDir dir;
  const std::string public_key = (dir / "key.pub").string();
  const std::string secret_key = (dir / "key.sec").string();
  // -W creates the key without a password, which would otherwise be asked for at a prompt.
  if (run({"minisign", "-G", "-W", "-p", public_key, "-s", secret_key}) != 0) {
    GTEST_SKIP() << "the minisign tool is not installed";
  }
  const std::string package = (dir / "package.tar.gz").string();
  write_file(package, testing::make_tar_gz({{"tellaro-quillon", kNewProgram}}));
  // The updater's key format is Base64 around the whole public-key file, comment line included, so
  // the tool's file is wrapped before parsing.
  const auto key = parse_minisign_public_key(testing::base64(read_text_file(public_key)));
  for (const bool legacy : {false, true}) {
    std::vector<std::string> sign = {"minisign", "-S", "-s", secret_key, "-m", package, "-t", "release 3.4.0"};
    // -l makes the tool sign the file itself; without it the signature is made over a hash of the
    // file. Both kinds have to verify.
    if (legacy) sign.push_back("-l");
    ASSERT_EQ(run(sign), 0);
    // The tool writes its signature beside the package with .minisig appended, so the second round
    // replaces the file of the first.
    const std::string signature = testing::base64(read_text_file(package + ".minisig"));
    EXPECT_NO_THROW(verify_minisign(read_text_file(package), signature, key)) << (legacy ? "legacy" : "prehashed");
    EXPECT_THROW(verify_minisign(read_text_file(package) + "x", signature, key), SignatureError);
  }

  // And the test signer writes files that the tool accepts, so the updater is tested against the real format.
  MinisignSigner signer;
  const std::string signer_key = (dir / "signer.pub").string();
  const std::string signer_signature = (dir / "signer.minisig").string();
  for (const bool prehashed : {true, false}) {
    // The tool expects a comment line before the key, so only the key line is taken from the
    // signer and a new comment is put above it.
    write_file(signer_key, "untrusted comment: test key\n" + public_key_line(signer.public_key_base64()) + "\n");
    write_file(signer_signature, signer.signature_file(read_text_file(package), prehashed));
    EXPECT_EQ(run({"minisign", "-V", "-q", "-p", signer_key, "-x", signer_signature, "-m", package}), 0);
  }
}

}  // namespace
}  // namespace quillon::platform
