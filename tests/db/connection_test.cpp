/*
 * Checks a C++ wrapper over SQLite against real database files. Each fixture test gets its own
 * folder and open connection, builds its tables with exec, which takes several statements at once,
 * and then runs single statements through Statement or the fetch and execute helpers. Failures
 * come in kinds that callers can tell apart: SqlError carries SQLite's codes, DecodeError marks a
 * column that cannot be read as asked, and RowNotFound an empty result where a row was required.
 * Tests about locking or opening make further connections to the same path.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "db/db_support.hpp"

namespace quillon::db {
namespace {

using quillon::testing::DatabaseFile;
using quillon::testing::scalar_int;

class ConnectionTest : public ::testing::Test {
 protected:
  DatabaseFile file;
  // Must stay below file: its initialiser uses file, and members are destroyed in reverse order,
  // so the connection closes before its folder goes.
  Connection connection = file.connect();
};

TEST_F(ConnectionTest, BoundValuesComeBackUnchanged) {
  // The column has no declared type, so SQLite applies no conversion. In a TEXT column 0.25 would
  // come back as the text '0.25'.
  connection.exec("CREATE TABLE t (v)");
  // The explicit length keeps the NUL; built from the literal alone, the string would end after
  // "a".
  const std::string with_nul("a\0b", 3);
  const std::vector<Value> cases = {
      Value(),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(0.25),
      Value(""),
      Value("الدكتور"),
      Value(with_nul),
      Value(Blob{}),
      Value(Blob{0, 1, 0, 255}),
      Value(true),
  };
  for (const Value& value : cases) {
    connection.exec("DELETE FROM t");
    execute(connection, "INSERT INTO t (v) VALUES (?)", {value});
    const Value read = fetch_one(connection, "SELECT v FROM t", {},
                                 [](Statement& row) { return row.column_value(0); });
    // The pointer difference gives the index only because value is a reference into cases; a copy
    // would break it.
    EXPECT_EQ(read, value) << "value index " << (&value - cases.data());
  }
  // An empty text is a text and an empty blob a blob, not NULL.
  connection.exec("DELETE FROM t");
  execute(connection, "INSERT INTO t (v) VALUES (?), (?)", {"", Blob{}});
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t WHERE v IS NULL"), 0);
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t WHERE typeof(v) = 'text'"), 1);
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t WHERE typeof(v) = 'blob'"), 1);
}

TEST_F(ConnectionTest, ColumnsAreReadByIndexOrNameWithStrictTypes) {
  // One row with an integer, a text, a NULL and a real, so each strict read can be tried on a
  // wrong type.
  Statement row(connection, "SELECT 7 AS count, 'x' AS name, NULL AS empty, 1.5 AS ratio");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.column_int64("count"), 7);
  EXPECT_EQ(row.column_text(1), "x");
  EXPECT_EQ(row.column_double("ratio"), 1.5);
  // An integer widens to a double, but the reverse is refused: 1.5 read as an integer throws below
  // instead of becoming 1.
  EXPECT_EQ(row.column_double("count"), 7.0);
  EXPECT_TRUE(row.is_null("empty"));
  // SQLite's own call would return 0 for a NULL, which could not be told from a stored 0.
  EXPECT_THROW(row.column_int64("empty"), DecodeError);
  EXPECT_THROW(row.column_text("empty"), DecodeError);
  EXPECT_THROW(row.column_int64("name"), DecodeError);
  EXPECT_THROW(row.column_int64("ratio"), DecodeError);
  EXPECT_THROW(row.column_index("missing"), DecodeError);
  EXPECT_NE(row.raw(), nullptr);
  EXPECT_FALSE(row.step());
}

TEST_F(ConnectionTest, StatementHoldsExactlyOneStatement) {
  connection.exec("CREATE TABLE t (v)");
  EXPECT_NO_THROW(Statement(connection, "SELECT 1;  -- trailing note\n  "));
  // SQLite compiles only the first statement of a text and hands back the rest. Unchecked, the
  // second INSERT would be dropped silently.
  EXPECT_THROW(Statement(connection, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), Error);
  EXPECT_THROW(Statement(connection, "  -- nothing"), Error);
  // Zero rows show that the refusal came before the first INSERT ran.
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(ConnectionTest, ValueCountMustMatchPlaceholders) {
  // SQLite treats an unbound placeholder as NULL, so a missing value would otherwise run
  // unnoticed.
  EXPECT_THROW(execute(connection, "SELECT ?, ?", {1}), Error);
  EXPECT_THROW(execute(connection, "SELECT ?", {1, 2}), Error);
  EXPECT_NO_THROW(execute(connection, "SELECT ?, ?", {1, "two"}));
}

TEST_F(ConnectionTest, FailuresCarrySqliteCodes) {
  connection.exec(
      "CREATE TABLE parent (id TEXT NOT NULL PRIMARY KEY);"
      "CREATE TABLE child (id TEXT NOT NULL PRIMARY KEY, parent_id TEXT NOT NULL "
      "REFERENCES parent (id) ON DELETE RESTRICT, kind TEXT NOT NULL CHECK (kind IN ('a')));"
      "INSERT INTO parent VALUES ('p');");
  struct Case {
    const char* sql;
    int code;
    int extended;
    bool constraint;
  };
  // Each INSERT breaks one constraint only. As none of them succeeds, the id 'c' stays free for
  // the next case and for the good INSERT after the loop.
  const Case cases[] = {
      {"INSERT INTO parent VALUES ('p')", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_PRIMARYKEY, true},
      {"INSERT INTO child VALUES ('c', 'missing', 'a')", SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_FOREIGNKEY, true},
      {"INSERT INTO child VALUES ('c', 'p', 'b')", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_CHECK,
       true},
      {"INSERT INTO child (id, parent_id) VALUES ('c', 'p')", SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_NOTNULL, true},
      {"SELECT * FROM nowhere", SQLITE_ERROR, SQLITE_ERROR, false},
  };
  for (const Case& c : cases) {
    try {
      execute(connection, c.sql);
      ADD_FAILURE() << c.sql << " did not fail";
    } catch (const SqlError& failure) {
      EXPECT_EQ(failure.code(), c.code) << c.sql;
      EXPECT_EQ(failure.extended_code(), c.extended) << c.sql;
      EXPECT_EQ(failure.is_constraint(), c.constraint) << c.sql;
      EXPECT_EQ(failure.is_foreign_key(), c.extended == SQLITE_CONSTRAINT_FOREIGNKEY) << c.sql;
      // The message shows the extended code: a duplicate primary key gives 1555 (19 + 6 * 256),
      // not the plain 19.
      EXPECT_EQ(std::string(failure.what()),
                "error returned from database: (code: " + std::to_string(c.extended) + ") " +
                    failure.message());
    }
  }
  execute(connection, "INSERT INTO child VALUES ('c', 'p', 'a')");
  try {
    // The extended code is not asserted here, because SQLite carries out RESTRICT through an
    // internal trigger and may report the trigger's code. is_foreign_key must still be true.
    execute(connection, "DELETE FROM parent");
    ADD_FAILURE() << "a referenced row was deleted";
  } catch (const SqlError& failure) {
    EXPECT_TRUE(failure.is_constraint());
    EXPECT_TRUE(failure.is_foreign_key());
    EXPECT_EQ(failure.message(), "FOREIGN KEY constraint failed");
  }
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
  connection.exec("CREATE TABLE t (v)");
  {
    // Left without commit, so the end of the block rolls the INSERT back.
    Transaction transaction(connection);
    execute(connection, "INSERT INTO t VALUES (1)");
  }
  EXPECT_TRUE(connection.is_autocommit());
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t"), 0);
  {
    Transaction transaction(connection);
    execute(connection, "INSERT INTO t VALUES (2)");
    transaction.commit();
  }
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t"), 1);
}

TEST_F(ConnectionTest, TransactionTakesTheWriteLockAtItsStart) {
  // WAL mode is kept in the file, so the second connection gets it too. It is what lets the read
  // at the end go on beside the open write transaction.
  connection.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v)");
  Connection other(file.path);
  // Connections wait up to 5000 ms for a lock by default; with 0 the refusal comes at once.
  sqlite3_busy_timeout(other.raw(), 0);
  Transaction first(connection);
  // A deferred BEGIN would succeed here and fail later, at the first write.
  try {
    Transaction second(other);
    ADD_FAILURE() << "two write transactions at once";
  } catch (const SqlError& failure) {
    EXPECT_TRUE(failure.is_busy());
  }
  // Readers are not held up by the writer.
  EXPECT_EQ(scalar_int(other, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(ConnectionTest, FetchHelpers) {
  connection.exec("CREATE TABLE t (v); INSERT INTO t VALUES (3), (1), (2)");
  const auto read = [](Statement& row) { return row.column_int64(0); };
  EXPECT_EQ(fetch_one(connection, "SELECT v FROM t ORDER BY v", {}, read), 1);
  EXPECT_EQ(fetch_optional(connection, "SELECT v FROM t WHERE v = ?", {2}, read), 2);
  EXPECT_EQ(fetch_optional(connection, "SELECT v FROM t WHERE v = ?", {9}, read), std::nullopt);
  EXPECT_EQ(fetch_all(connection, "SELECT v FROM t ORDER BY v DESC", {}, read),
            (std::vector<std::int64_t>{3, 2, 1}));
  // No rows is a normal result for fetch_all; only fetch_one treats it as a failure.
  EXPECT_TRUE(fetch_all(connection, "SELECT v FROM t WHERE v > ?", {5}, read).empty());
  try {
    fetch_one(connection, "SELECT v FROM t WHERE v = ?", {9}, read);
    ADD_FAILURE() << "no row, no failure";
  } catch (const RowNotFound& failure) {
    EXPECT_STREQ(failure.what(),
                 "no rows returned by a query that expected to return at least one row");
  }
  // The result is the number of rows changed: of 3, 1 and 2, two are at least 2.
  EXPECT_EQ(execute(connection, "UPDATE t SET v = v + 1 WHERE v >= ?", {2}), 2);
}

TEST_F(ConnectionTest, FetchCountReadsA32BitCount) {
  EXPECT_EQ(fetch_count(connection, "SELECT 5 AS count"), 5);
  EXPECT_EQ(fetch_count(connection, "SELECT ? AS count", {2147483647}), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int either.
  EXPECT_EQ(fetch_count(connection, "SELECT ? AS count", {-2147483647 - 1}), -2147483647 - 1);
  EXPECT_THROW(fetch_count(connection, "SELECT 1 AS count WHERE 0"), RowNotFound);
  // One past each end of the range is refused rather than wrapped round.
  EXPECT_THROW(fetch_count(connection, "SELECT ? AS count", {2147483648LL}), DecodeError);
  EXPECT_THROW(fetch_count(connection, "SELECT ? AS count", {-2147483649LL}), DecodeError);
  EXPECT_THROW(fetch_count(connection, "SELECT NULL AS count"), DecodeError);
  // The value is looked up by the column name "count", so a query must use that alias.
  EXPECT_THROW(fetch_count(connection, "SELECT 5 AS total"), DecodeError);
  EXPECT_THROW(fetch_count(connection, "SELECT COUNT(*) AS count FROM nowhere"), SqlError);
}

TEST(ConnectionOpen, SettingsAndRefusedFiles) {
  DatabaseFile file;
  // Pool connections never create the file.
  EXPECT_THROW(Connection(file.path), SqlError);
  EXPECT_FALSE(std::filesystem::exists(file.path));

  Connection created(file.path, OpenMode::ReadWriteCreate);
  EXPECT_TRUE(std::filesystem::exists(file.path));
  Connection connection(file.path);
  // SQLite leaves foreign keys off on a new connection unless told otherwise, so each connection
  // has to switch them on.
  EXPECT_EQ(scalar_int(connection, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar_int(connection, "PRAGMA busy_timeout"), 5000);

  const auto not_database = file.dir / "notes.db";
  // SQLite does not read the file when opening it, so the error needs a first access inside the
  // constructor. The file has to hold something: an empty one would pass as a new database.
  std::ofstream(not_database) << std::string(4096, 'x');
  try {
    Connection refused(not_database);
    ADD_FAILURE() << "a text file opened as a database";
  } catch (const SqlError& failure) {
    EXPECT_EQ(failure.code(), SQLITE_NOTADB);
  }
}

}  // namespace
}  // namespace quillon::db
