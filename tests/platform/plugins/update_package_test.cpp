/*
 * Checks how an update package is verified, unpacked and put in place. Two tests damage signatures
 * and archives at random and accept either a refusal by the expected error type or a result that
 * is still valid. The others unpack archives made by the tar tool and replace a program file on
 * disk, including a failed replacement and one through a link.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/minisign_signer.hpp"
#include "fakes/update_server.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/plugins/updater.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

// The literal is split after \x7f because 'E' is a hex digit too and would be read as part of the
// escape.
const std::string kProgram = "\x7f" "ELF\x02\x01\x01 new program";

// Makes one to four random edits: insert, delete, overwrite or cut off. The result may equal the
// input, for instance when a byte is overwritten with itself, so callers must not take a change
// for granted.
std::string mutate(std::string bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, 4);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = edits(random); n > 0; --n) {
    // An empty text has no last index, and size() - 1 would wrap around. Position 0 still suits an
    // insertion.
    const std::size_t at = bytes.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
    switch (kind(random)) {
      case 0: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(byte(random))); break;
      case 1:
        if (!bytes.empty()) bytes.erase(at, 1);
        break;
      case 2:
        if (!bytes.empty()) bytes[at] = static_cast<char>(byte(random));
        break;
      default: bytes.resize(at); break;
    }
  }
  return bytes;
}

// The lines of a signature file after the untrusted comment, without line ends.
std::vector<std::string> signed_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::stringstream text(file);
  for (std::string line; std::getline(text, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The first line is the untrusted comment, which the signature does not cover.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

TEST(UpdateSignatureFuzz, MangledSignaturesAreRefusedCleanly) {
  testing::MinisignSigner signer;
  const auto key = parse_minisign_public_key(signer.public_key_base64());
  const std::string data = testing::make_tar_gz({{"tellaro-quillon", kProgram}});
  // A fixed seed repeats the same edits in every run, so a failure can be reproduced.
  std::mt19937 random(20240501);
  for (const bool prehashed : {true, false}) {
    const std::string file = signer.signature_file(data, prehashed);
    for (int round = 0; round < 2000; ++round) {
      const std::string mangled = mutate(file, random);
      try {
        verify_minisign(data, testing::base64(mangled), key);
        // Only a change that leaves the signed lines alone may pass (the untrusted comment, line ends).
        EXPECT_EQ(signed_lines(mangled), signed_lines(file)) << mangled;
      } catch (const SignatureError&) {
      }
      // The intact signature never covers other data.
      const std::string other = mutate(data, random);
      // The edits may have cancelled out, and unchanged data would rightly pass.
      if (other != data) {
        EXPECT_THROW(verify_minisign(other, testing::base64(file), key), SignatureError);
      }
    }
  }
}

TEST(UpdatePackageFuzz, MangledArchivesNeverYieldAnythingButAProgram) {
  const std::string tar = testing::make_tar({{"README", "notes"}, {"tellaro-quillon", kProgram}});
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // The damage is done before compressing, so the gzip checksum is right and the broken bytes
    // reach the tar reader.
    const std::string mangled = testing::gzip(mutate(tar, random));
    try {
      const std::string program = program_from_package(mangled, "tellaro-quillon");
      EXPECT_TRUE(program.starts_with("\x7f" "ELF"));
    } catch (const Error&) {
    }
  }
}

TEST(UpdatePackage, ArchivesOfTheTarToolWithLongNames) {
  testing::TempDir dir;
  // With "release/" and the file name the path has 145 characters, more than the 100 of a tar
  // header's name field. Each format stores such a path in its own way.
  const fs::path long_folder = dir / "release" / (std::string(60, 'd') + "/" + std::string(60, 'e'));
  fs::create_directories(long_folder);
  std::ofstream(long_folder / "tellaro-quillon", std::ios::binary) << kProgram;
  std::ofstream(long_folder / "CHANGES", std::ios::binary) << "changes";
  for (const char* format : {"gnu", "pax", "ustar"}) {
    const fs::path archive = dir / (std::string(format) + ".tar.gz");
    const auto tar = testing::run_command(
        {"tar", "-C", dir.path().string(), "--format", format, "-czf", archive.string(), "release"});
    if (!tar || tar->status != 0) GTEST_SKIP() << "the tar tool is not installed";
    EXPECT_EQ(program_from_package(testing::read_text_file(archive), "tellaro-quillon"), kProgram) << format;
  }
}

TEST(UpdatePackage, ReplacingThatFailsLeavesNoPartialFile) {
  testing::TempDir dir;
  // A folder where the program should be: the final rename fails after the new file was written.
  const fs::path target = dir / "tellaro-quillon";
  fs::create_directories(target / "inside");
  // A file cannot be renamed over a folder.
  EXPECT_THROW(replace_file_atomically(target, kProgram), Error);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // One entry, the target itself, means that the new file was cleaned up.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // A folder that does not exist.
  EXPECT_THROW(replace_file_atomically(dir / "missing" / "tellaro-quillon", kProgram), Error);
}

TEST(UpdatePackage, ReplacingFollowsALinkToTheProgram) {
  testing::TempDir dir;
  fs::create_directories(dir / "opt");
  std::ofstream(dir / "opt" / "tellaro-quillon", std::ios::binary) << "old";
  fs::create_symlink(dir / "opt" / "tellaro-quillon", dir / "link");
  // Renaming onto the link would replace the link and leave the old program behind it, so the
  // target has to be resolved first.
  replace_file_atomically(dir / "link", kProgram);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(testing::read_text_file(dir / "opt" / "tellaro-quillon"), kProgram);
}

}  // namespace
}  // namespace quillon::platform
