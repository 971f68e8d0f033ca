/*
 * Checks the file-writing command by sending calls through a plugin registry and then looking at
 * the disk as well as at the answer. A test first builds a folder tree with tempting targets
 * around the assets folder, then a registry whose access rules are made from the application
 * folder, and registers the plugin before the first call. Accepted calls must leave exactly the
 * given bytes, and refused ones must leave the tree as it was.
 */
#include "platform/plugins/fs.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/plugin_caller.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::call_plugin;
using testing::read_text_file;

constexpr std::string_view kOnlineHost = "online.example.test";
// "%PDF-1" in Base64.
constexpr std::string_view kPdfBase64 = "JVBERi0x";

// Every regular file below `folder`, links not followed.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file would count without the second test.
    // Linked folders are not entered, which is the iterator's default. The result holds paths
    // alone, so changed contents have to be checked separately.
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  }
  return files;
}

// An application folder with its assets, a database beside them and links that lead out.
struct Folders {
  // The paths below are derived from this folder and from each other, so the order of the members
  // matters.
  testing::TempDir dir;
  fs::path app = dir / "com.tellaro.quillon";
  fs::path assets = app / "main" / "assets";
  fs::path outside = dir / "outside";

  Folders() {
    fs::create_directories(assets / "papers");
    fs::create_directories(app / "main" / "database");
    fs::create_directories(outside);
    // This name starts with the application folder's full name. A check that compares path texts
    // by prefix, without regard to where a folder name ends, would take it for the same folder.
    fs::create_directories(dir / "com.tellaro.quillon-other" / "main" / "assets");
    std::ofstream(app / "main" / "database" / "database.v2.db") << "db";
    // The known contents reveal a write that went through the link to this file, which a list of
    // paths would not show.
    std::ofstream(outside / "target.pdf") << "kept";
    fs::create_symlink(outside, assets / "folder-out");
    fs::create_symlink(outside / "target.pdf", assets / "link-out.pdf");
  }
};

TEST(FsPlugin, WritesTheBytesToAPrivateFileInsideTheAssetsFolder) {
  Folders folders;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_fs_plugin(registry);

  for (const fs::path& target : {folders.assets / "paper-1.pdf", folders.assets / "papers" / "paper-2.pdf"}) {
    const auto answer = call_plugin(registry, "plugin:fs|write_file", {{"path", target.string()}, {"data", kPdfBase64}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(read_text_file(target), "%PDF-1");
    // Masking with all permission bits compares the full set, so a right given to the group or to
    // others fails the check.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // An existing file is replaced whole; empty contents make an empty file.
  ASSERT_TRUE(call_plugin(registry, "plugin:fs|write_file", {{"path", (folders.assets / "paper-1.pdf").string()}, {"data", ""}}).resolved);
  EXPECT_EQ(read_text_file(folders.assets / "paper-1.pdf"), "");
}

TEST(FsPlugin, RefusesEveryPathThatLeavesTheAssetsFolderAndWritesNothing) {
  Folders folders;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_fs_plugin(registry);
  // Taken before the first call, so that the comparison at the end finds new or vanished files.
  const auto before_outside = files_below(folders.outside);
  const auto before_app = files_below(folders.app);

  // Being inside the application folder is not enough: the database path stays within it but
  // leaves main/assets and is refused. Relative and empty paths are refused, and so are folders,
  // even the assets folder itself.
  const std::vector<std::string> refused = {
      (folders.assets / ".." / ".." / ".." / "outside" / "escaped.pdf").string(),
      (folders.assets / "papers" / ".." / ".." / "database" / "database.v2.db").string(),
      (folders.app / "main" / "escaped.pdf").string(),
      (folders.outside / "escaped.pdf").string(),
      "/tmp/escaped.pdf",
      // Links placed in the assets folder lead out of it.
      (folders.assets / "folder-out" / "escaped.pdf").string(),
      (folders.assets / "link-out.pdf").string(),
      // A sibling whose name begins with the folder's name is another folder.
      (folders.dir / "com.tellaro.quillon-other" / "main" / "assets" / "paper.pdf").string(),
      "main/assets/paper.pdf",
      "paper-1.pdf",
      "",
      folders.assets.string(),
      (folders.assets / "papers").string(),
  };
  for (const auto& path : refused) {
    const auto answer = call_plugin(registry, "plugin:fs|write_file", {{"path", path}, {"data", kPdfBase64}});
    EXPECT_FALSE(answer.resolved) << path;
    EXPECT_TRUE(answer.value.is_string()) << path;
  }
  EXPECT_EQ(call_plugin(registry, "plugin:fs|write_file", {{"path", "/tmp/escaped.pdf"}, {"data", kPdfBase64}}).value,
            "Not allowed to write path /tmp/escaped.pdf");
  // This expects that no such file existed before the test ran.
  EXPECT_FALSE(fs::exists("/tmp/escaped.pdf"));
  EXPECT_EQ(files_below(folders.outside), before_outside);
  EXPECT_EQ(read_text_file(folders.outside / "target.pdf"), "kept");
  EXPECT_EQ(files_below(folders.app), before_app);
  // The database file is the target of one refused path. It was there from the start, so just its
  // contents can show that it was not overwritten.
  EXPECT_EQ(read_text_file(folders.app / "main" / "database" / "database.v2.db"), "db");
}

TEST(FsPlugin, RefusesMalformedArgumentsWithoutWriting) {
  Folders folders;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_fs_plugin(registry);
  const std::string target = (folders.assets / "paper.pdf").string();
  // JVBERi0x has eight characters and is complete without padding, so the added equals signs make
  // it invalid. The other cases have a wrong type or lack a field.
  const std::vector<nlohmann::json> refused = {
      {{"path", target}, {"data", "not base64!"}},
      {{"path", target}, {"data", "JVBERi0x==="}},
      {{"path", target}, {"data", 7}},
      {{"path", target}},
      {{"data", kPdfBase64}},
      {{"path", 7}, {"data", kPdfBase64}},
      nlohmann::json::object(),
  };
  for (const auto& arguments : refused) {
    const auto answer = call_plugin(registry, "plugin:fs|write_file", arguments);
    EXPECT_FALSE(answer.resolved) << arguments;
    EXPECT_TRUE(answer.value.is_string()) << arguments;
  }
  // The malformed data is sent with a path that would be allowed, so a file here would mean that
  // it was opened before the data was checked.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace quillon::platform
