/*
 * Runs the connection pool against a real SQLite file: opening, the limit, time-outs, queueing,
 * expiry, clean-up on return and lifetime. The fixture prepares the file through a connection of
 * its own, then a test opens a pool with just the options it needs. A lent connection goes back
 * when its handle is destroyed, so the inner scopes and resets decide when that happens. Expiry
 * and queueing happen on other threads or after a delay, so the tests poll for them with
 * eventually().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "db/db_support.hpp"
#include "support/timing.hpp"

namespace quillon::db {
namespace {

using namespace std::chrono_literals;
using quillon::testing::DatabaseFile;
using quillon::testing::eventually;
using quillon::testing::scalar_int;
using quillon::testing::scalar_text;
using quillon::testing::scaled;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connection = file.connect();
    // WAL mode is stored in the database file, so connections opened later find it already set.
    connection.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v)");
  }

  DatabaseFile file;
};

TEST_F(PoolTest, OpeningKeepsOneCheckedConnection) {
  auto pool = Pool::open(file.path);
  EXPECT_EQ(pool->size(), 1u);
  EXPECT_EQ(pool->idle_count(), 1u);

  auto connection = pool->acquire();
  EXPECT_EQ(pool->size(), 1u);
  EXPECT_EQ(scalar_int(*connection, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar_int(*connection, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(scalar_text(*connection, "PRAGMA journal_mode"), "wal");
}

TEST_F(PoolTest, OpeningFailsOnAFileThatCannotBeUsed) {
  EXPECT_THROW(Pool::open(file.dir / "missing.db"), SqlError);
  EXPECT_FALSE(std::filesystem::exists(file.dir / "missing.db"));
  const auto text_file = file.dir / "text.db";
  // 2048 bytes of 'x' carry no SQLite header, so the file exists but is no database.
  std::ofstream(text_file) << std::string(2048, 'x');
  EXPECT_THROW(Pool::open(text_file), SqlError);
}

TEST_F(PoolTest, ManyCallersShareAtMostTenConnections) {
  auto pool = Pool::open(file.path);
  constexpr int kCallers = 50;
  std::atomic<int> holding{0};
  std::atomic<int> most_holding{0};
  std::atomic<std::size_t> most_open{0};
  std::atomic<int> served{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        auto connection = pool->acquire();
        const int now = ++holding;
        int seen = most_holding.load();
        // A failed exchange reloads seen, so the loop ends once this thread has stored its value
        // or another has stored one at least as high.
        while (now > seen && !most_holding.compare_exchange_weak(seen, now)) {
        }
        std::size_t open = pool->size();
        std::size_t seen_open = most_open.load();
        while (open > seen_open && !most_open.compare_exchange_weak(seen_open, open)) {
        }
        execute(*connection, "INSERT INTO t VALUES (?)", {i});
        std::this_thread::sleep_for(1ms);
        // Counted down before the connection goes back at the end of the scope, so holding never
        // exceeds the number really lent.
        --holding;
      }
      ++served;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(served, kCallers);
  EXPECT_LE(most_holding, 10);
  // Shows that callers truly overlapped; a pool that lent one connection at a time would pass the
  // upper limits alone.
  EXPECT_GT(most_holding, 1);
  EXPECT_LE(most_open, 10u);
  EXPECT_LE(pool->size(), 10u);
  EXPECT_EQ(pool->waiting_count(), 0u);
  auto connection = pool->acquire();
  EXPECT_EQ(scalar_int(*connection, "SELECT COUNT(*) FROM t"), kCallers * 4);
}

TEST_F(PoolTest, AWaiterTimesOutWhenEveryConnectionStaysTaken) {
  constexpr auto kAcquireTimeout = 100ms;
  auto pool = Pool::open(file.path, {.acquire_timeout = kAcquireTimeout});
  std::vector<PooledConnection> held;
  // No maximum is given above, so ten connections use up the default limit.
  for (int i = 0; i < 10; ++i) held.push_back(pool->acquire());
  EXPECT_EQ(pool->size(), 10u);

  const auto started = std::chrono::steady_clock::now();
  try {
    pool->acquire();
    ADD_FAILURE() << "an eleventh connection was lent";
  } catch (const PoolTimedOut& failure) {
    EXPECT_STREQ(failure.what(), "pool timed out while waiting for an open connection");
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kAcquireTimeout);
  // The pool's own time-out, and room for a loaded machine to wake the waiter late.
  EXPECT_LT(waited, kAcquireTimeout + scaled(20 * kAcquireTimeout));
  EXPECT_EQ(pool->waiting_count(), 0u);
  EXPECT_EQ(pool->size(), 10u);

  // A connection that comes back serves the next caller.
  held.pop_back();
  EXPECT_NO_THROW(pool->acquire());
}

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  auto pool = Pool::open(file.path, {.max_connections = 1});
  auto held = std::make_optional(pool->acquire());
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      auto connection = pool->acquire();
      // The lock is destroyed before the connection, so a waiter has recorded its number before
      // the single connection can reach the next one.
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // The next thread starts only once this one is counted as waiting, which fixes the arrival
    // order: for i = 2 the count must reach 3.
    ASSERT_TRUE(
        eventually([&] { return pool->waiting_count() == static_cast<std::size_t>(i + 1); }));
  }
  held.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pool->size(), 1u);
}

TEST_F(PoolTest, IdleConnectionsAreClosedAfterTheIdleTime) {
  auto pool = Pool::open(file.path, {.idle_timeout = 50ms});
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    auto c = pool->acquire();
    EXPECT_EQ(pool->size(), 3u);
  }
  EXPECT_TRUE(eventually([&] { return pool->size() == 0; }));
  // The pool opens anew when needed.
  auto connection = pool->acquire();
  EXPECT_EQ(scalar_int(*connection, "SELECT 1"), 1);
  EXPECT_EQ(pool->size(), 1u);
}

TEST_F(PoolTest, ConnectionsAreRetiredAfterTheirLifetime) {
  auto pool = Pool::open(file.path, {.max_lifetime = 50ms});
  // The connection made by opening the pool expires while idle, so the acquire below starts with a
  // new one.
  EXPECT_TRUE(eventually([&] { return pool->size() == 0; }));
  {
    auto connection = pool->acquire();
    // 60ms outlasts the 50ms lifetime, yet a lent connection stays open and counted.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(pool->size(), 1u);
  }
  // Given back past its lifetime: closed at once instead of kept.
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(pool->idle_count(), 0u);
}

TEST_F(PoolTest, AnOpenTransactionIsRolledBackWhenTheConnectionComesBack) {
  auto pool = Pool::open(file.path, {.max_connections = 1});
  {
    auto connection = pool->acquire();
    connection->exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
  }
  auto connection = pool->acquire();
  EXPECT_TRUE(connection->is_autocommit());
  EXPECT_EQ(scalar_int(*connection, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(PoolTest, AFailedOpenGivesItsPlaceBack) {
  auto pool = Pool::open(file.path, {.max_connections = 1, .idle_timeout = 20ms});
  // With no idle connection left, the next acquire has to open the file, which the rename then
  // makes impossible.
  EXPECT_TRUE(eventually([&] { return pool->size() == 0; }));
  std::filesystem::rename(file.path, file.dir / "aside.db");
  EXPECT_THROW(pool->acquire(), SqlError);
  EXPECT_EQ(pool->size(), 0u);
  std::filesystem::rename(file.dir / "aside.db", file.path);
  // With a limit of one, this would find the pool full if the failed open still held its place.
  EXPECT_NO_THROW(pool->acquire());
}

TEST_F(PoolTest, ALentConnectionKeepsThePoolAlive) {
  auto pool = Pool::open(file.path);
  auto connection = pool->acquire();
  // A weak pointer observes the pool without keeping it alive, so only the lent connection can do
  // that after the reset.
  std::weak_ptr<Pool> watch = pool;
  pool.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(scalar_int(*connection, "SELECT 2"), 2);
  { auto gone = std::move(connection); }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quillon::db
