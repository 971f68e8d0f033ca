/*
 * Checks how configuration values are stored and read back through a connection pool. Each test
 * makes its own DatabaseFile, so no rows carry over between tests. Most go through start(), after
 * which "conn_status" already reads "Disconnected"; the last opens a pool on a database without
 * the table.
 */
#include "utils/helpers/store.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "db/db_support.hpp"

namespace quillon {
namespace {

using testing::DatabaseFile;
using testing::scalar_int;

TEST(ConfigStore, KeepsOneRowPerKeyHoldingTheLastValue) {
  DatabaseFile file;
  auto pool = file.start();
  EXPECT_EQ(config_get(*pool, "secretary_ip"), std::nullopt);

  config_set(*pool, "secretary_ip", "192.168.1.20");
  EXPECT_EQ(config_get(*pool, "secretary_ip"), "192.168.1.20");
  config_set(*pool, "secretary_ip", "192.168.1.21");
  EXPECT_EQ(config_get(*pool, "secretary_ip"), "192.168.1.21");

  auto connection = file.connect();
  // Counting over a separate connection shows that the second write replaced the row, which
  // reading the value alone could not prove.
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM config WHERE key = 'secretary_ip'"), 1);
  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");
}

TEST(ConfigStore, AnEmptyValueIsAValue) {
  DatabaseFile file;
  auto pool = file.start();
  config_set(*pool, "secretary_ip", "");
  EXPECT_EQ(config_get(*pool, "secretary_ip"), std::optional<std::string>(""));
}

TEST(ConfigStore, KeysAndValuesAreBoundNotSpliced) {
  DatabaseFile file;
  auto pool = file.start();
  const std::string odd = "x'); DELETE FROM config; --";
  config_set(*pool, odd, odd);
  EXPECT_EQ(config_get(*pool, odd), odd);
  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");
  // "%" would match other keys if the lookup used pattern matching, so finding nothing shows that
  // keys are compared exactly.
  EXPECT_EQ(config_get(*pool, "%"), std::nullopt);
}

TEST(ConfigStore, ConcurrentWritersOfAMissingKeyLeaveOneRow) {
  DatabaseFile file;
  auto pool = file.start();
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        config_set(*pool, "key" + std::to_string(round), std::to_string(i));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto connection = file.connect();
  // Eight threads each write key0 to key9, which must leave ten rows; the "conn_status" row
  // present from start() makes eleven.
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM config"), 11);
}

TEST(ConfigStore, FailsWithoutTheTable) {
  DatabaseFile file;
  // Connecting without start() gives a database that has no config table.
  file.connect();
  auto pool = db::Pool::open(file.path);
  EXPECT_THROW(config_get(*pool, "conn_status"), db::SqlError);
  EXPECT_THROW(config_set(*pool, "conn_status", "Disconnected"), db::SqlError);
}

}  // namespace
}  // namespace quillon
