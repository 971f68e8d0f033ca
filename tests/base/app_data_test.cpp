/*
 * Calls the app_data command on a test server and checks the JSON it answers: member order, paths,
 * link state and oldest visit date. Each test starts its own server, and two of them write rows to
 * its database before calling, so the reply has to follow what is stored.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "handlers/command_server.hpp"
#include "utils/helpers/store.hpp"

namespace quillon {
namespace {

using testing::CommandServer;

// The ordered type keeps the members as the server wrote them; plain nlohmann::json would sort
// them and hide a wrong order. A wrong status is recorded but does not stop the parse.
nlohmann::ordered_json app_data(CommandServer& server) {
  const auto reply = server.call("app_data");
  EXPECT_EQ(reply.status, 200) << reply.body;
  return nlohmann::ordered_json::parse(reply.body);
}

TEST(AppData, HasTheFourMembersAndTheNinePathsInOrder) {
  CommandServer server;
  const auto data = app_data(server);
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"connStatus", "localIp", "oldestVisitDatetime", "paths"}));
  EXPECT_EQ(data["connStatus"], "Disconnected");
  EXPECT_EQ(data["oldestVisitDatetime"], "");
  EXPECT_TRUE(data["localIp"].is_string());

  const auto& paths = server.paths();
  const nlohmann::ordered_json expected = {
      {"appDir", paths.app_dir.string()},
      {"mainDir", paths.main_dir.string()},
      {"restoreBackupDir", paths.restore_backup_dir.string()},
      {"assetsDirPath", paths.assets_dir_path.string()},
      {"assetsPapersPath", paths.assets_papers_path.string()},
      {"databaseDirPath", paths.database_dir_path.string()},
      {"databaseFilePath", paths.database_file_path.string()},
      {"logFilePath", paths.log_file_path.string()},
      {"tempDirPath", paths.temp_dir_path.string()},
  };
  // Comparing the dumped text makes the order of the paths count as well as their values.
  EXPECT_EQ(data["paths"].dump(), expected.dump());
  EXPECT_TRUE(paths.app_dir.string().starts_with((server.dir() / "data").string()));
}

TEST(AppData, ReadsTheStoredLinkState) {
  CommandServer server;
  // Only the exact spelling counts: lower-case "connected", an empty text and a missing row each
  // read as "Disconnected".
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"Incompatible", "Incompatible"}, {"Connected", "Connected"}, {"NoNetwork", "NoNetwork"},
      {"connected", "Disconnected"},   {"", "Disconnected"},        {std::nullopt, "Disconnected"},
  };
  for (const auto& [stored, expected] : cases) {
    if (stored) {
      config_set(server.pool(), "conn_status", *stored);
    } else {
      db::execute(server.pool(), "DELETE FROM config WHERE key = 'conn_status'");
    }
    EXPECT_EQ(app_data(server)["connStatus"], expected) << stored.value_or("(missing)");
  }
}

TEST(AppData, GivesTheOldestVisitAsStored) {
  CommandServer server;
  db::Connection connection(server.paths().database_file_path);
  // No patient p1 is inserted, so enforced foreign keys would reject these visits. The setting
  // holds for this connection only.
  connection.exec("PRAGMA foreign_keys = OFF");
  // The earliest date goes in second, so returning the first or the last row inserted would fail.
  for (const char* datetime : {"2025-01-10T09:00:00+00:00", "2024-12-31T23:00:00+00:00", "2025-03-01T00:00:00+00:00"}) {
    db::execute(connection, "INSERT INTO visits (id, patient_id, price, datetime) VALUES (?, 'p1', 0, ?)",
                {std::string("v") + datetime, datetime});
  }
  EXPECT_EQ(app_data(server)["oldestVisitDatetime"], "2024-12-31T23:00:00+00:00");
}

}  // namespace
}  // namespace quillon
