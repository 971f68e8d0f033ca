/*
 * Sends the export and restore commands through a test command server and checks both the reply
 * and the files that result. The fixture points XDG_DESKTOP_DIR at a path below the server's
 * folder without creating it, so a test that wants a working export makes that folder first. The
 * restore test uses an archive that the export command has just written.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backup/backup_support.hpp"
#include "handlers/command_server.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

class BackupCommands : public ::testing::Test {
 protected:
  testing::CommandServer server;
  // Relies on the order of declaration: the server must exist before its folder is named, and this
  // path before it goes into the environment.
  fs::path desktop = server.dir() / "Desktop";
  ScopedEnv desktop_env{"XDG_DESKTOP_DIR", desktop.string()};
};

TEST_F(BackupCommands, ExportWritesTheArchiveOntoTheDesktopAndAnswersNull) {
  fs::create_directories(desktop);
  const auto reply = server.call("export_backup");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  const auto files = files_in(desktop);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("tellaro-quillon-backup-"));
}

TEST_F(BackupCommands, ExportWithoutADesktopFolderIsRejectedWithItsReason) {
  const auto reply = server.call("export_backup");
  EXPECT_EQ(reply.status, 400);
  // The error body is itself JSON, a quoted string, so it is parsed before the comparison.
  EXPECT_EQ(nlohmann::json::parse(reply.body), "The folder " + desktop.string() + " does not exist");
}

TEST_F(BackupCommands, RestoreStagesAnExportAndRefusesAnythingElse) {
  fs::create_directories(desktop);
  ASSERT_EQ(server.call("export_backup").status, 200);
  const fs::path archive = files_in(desktop).front();

  // The name ends in .zip, so the refusal has to come from the content.
  const fs::path text = server.dir() / "notes.zip";
  std::ofstream(text) << "not an archive";
  const auto refused = server.call("restore_backup", nlohmann::json{{"filePath", text.string()}}.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(nlohmann::json::parse(refused.body).get<std::string>().find("is not a backup archive"), std::string::npos)
      << refused.body;
  EXPECT_FALSE(fs::exists(server.paths().restore_backup_dir));

  const auto missing = server.call("restore_backup", "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("filePath"), std::string::npos) << missing.body;

  const auto staged = server.call("restore_backup", nlohmann::json{{"filePath", archive.string()}}.dump());
  EXPECT_EQ(staged.status, 200) << staged.body;
  EXPECT_EQ(staged.body, "null");
  EXPECT_TRUE(fs::is_regular_file(server.paths().restore_backup_dir / "database" / "database.v2.db"));
}

}  // namespace
}  // namespace quillon
