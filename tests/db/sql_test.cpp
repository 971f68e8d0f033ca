/*
 * Exercises the SQL helpers against a real SQLite file: table names, paging windows, conditional
 * row counts and revival of soft-deleted catalog entries. Fixture tests start from a database with
 * one patient, add their own rows through the pool or one held connection, call a helper, then
 * check the result with counting queries. The paging test is pure arithmetic and touches no
 * database. Refusals are checked by error type, which separates a call rejected up front from one
 * that fails in SQL.
 */
#include "utils/helpers/sql.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "db/db_support.hpp"

namespace quillon {
namespace {

using testing::DatabaseFile;
using testing::scalar_int;

class SqlHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = file.start();
    auto connection = pool->acquire();
    connection->exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, "
        "height, number_children, number_pregnancies, number_miscarriages, blood_type, "
        "created_at) VALUES ('p', 'Name', '1990-01-01', '', '', '', 0, 0, 0, 0, 0, '', "
        "'2024-01-01')");
  }

  // Visits hang off patient 'p', which SetUp inserts, so a test needs to supply only the id and
  // status it cares about.
  void add_visit(const std::string& id, const std::string& status) {
    db::execute(*pool,
                "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, 'p', 0, "
                "'2024-01-01', ?)",
                {id, status});
  }

  // The table name and extra are pasted into the SQL because an identifier cannot be a bound
  // parameter; only name is bound. extra must therefore bring its own leading space and AND, as in
  // " AND is_deleted = FALSE".
  std::int64_t rows_named(const std::string& table, const std::string& name,
                          const std::string& extra = "") {
    auto connection = pool->acquire();
    return db::fetch_count(
        *connection, "SELECT COUNT(*) AS count FROM " + table + " WHERE name = ?" + extra, {name});
  }

  // Members are destroyed in reverse order, so declaring file first means the fixture's reference
  // to the pool is dropped before the database file object goes away.
  DatabaseFile file;
  std::shared_ptr<db::Pool> pool;
};

TEST_F(SqlHelpersTest, TableNamesAreTheSchemasTables) {
  auto connection = file.connect();
  std::set<std::string> names;
  for (std::size_t i = 0; i < kTableCount; ++i) {
    const auto name = std::string(table_name(static_cast<Table>(i)));
    names.insert(name);
    EXPECT_EQ(scalar_int(connection,
                         "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' "
                         "AND name = '" +
                             name + "'"),
              1)
        << name;
  }
  // The per-name check would still pass if two enumerators gave the same table; the set drops
  // duplicates, so its size exposes that.
  EXPECT_EQ(names.size(), kTableCount);
  EXPECT_EQ(table_name(Table::ChronicIllnesses), "chronic_illnesses");
  EXPECT_EQ(table_name(Table::InstructionsInstructionsTags), "instructions__instructions_tags");
}

TEST(PageWindow, DeepPagesAreReadFromTheNearerEnd) {
  struct Case {
    std::int64_t total;
    std::int32_t page;
    PageWindow expected;
  };
  // With 100 rows, page 4 starts at offset 60, leaving 100 - 60 - 20 = 20 rows after it, so
  // reading backwards skips 20 instead of 60. A partial last page must also shrink the limit: page
  // 6 of 101 rows holds one row, and a limit of 20 from the end would pull in rows of page 5.
  // Pages below 1 give the first page.
  for (const Case& c : {
           Case{100, 1, {20, 0, false}},
           Case{100, 3, {20, 40, false}},     // offset at the middle: forwards
           Case{100, 4, {20, 20, true}},      // rows 60..79 are rows 20..39 from the end
           Case{100, 5, {20, 0, true}},
           Case{101, 6, {1, 0, true}},        // the last, partial page
           Case{45, 3, {5, 0, true}},
           Case{100, 6, {20, 100, false}},    // past the end: empty either way
           Case{0, 1, {20, 0, false}},
           Case{100, 0, {20, 0, false}},
           Case{100, std::numeric_limits<std::int32_t>::min(), {20, 0, false}},
           Case{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                {20, 42949672920, false}},  // computed in 64 bits
       }) {
    const PageWindow window = nearer_end_window(c.total, c.page, 20);
    EXPECT_EQ(window.limit, c.expected.limit) << c.total << " " << c.page;
    EXPECT_EQ(window.offset, c.expected.offset) << c.total << " " << c.page;
    EXPECT_EQ(window.reversed, c.expected.reversed) << c.total << " " << c.page;
  }
}

TEST_F(SqlHelpersTest, CountRowsCountsWhatTheConditionMatches) {
  EXPECT_EQ(count_rows(*pool, Table::Visits, ""), 0);
  EXPECT_EQ(count_rows(*pool, Table::Visits, "WHERE status = ?", {"Checking"}), 0);
  add_visit("v1", "Checking");
  add_visit("v2", "Finished");
  add_visit("v3", "Finished");
  EXPECT_EQ(count_rows(*pool, Table::Visits, "WHERE status = ?", {"Checking"}), 1);
  EXPECT_EQ(count_rows(*pool, Table::Visits, ""), 3);
  EXPECT_EQ(count_rows(*pool, Table::Visits, "WHERE status = ? AND id <> ?", {"Finished", "v2"}),
            1);
  // The argument is bound, so it is compared with id as plain text and matches nothing. The
  // lowercase keyword is accepted too.
  EXPECT_EQ(count_rows(*pool, Table::Visits, "where id = ?", {"' OR 1 = 1 --"}), 0);
  EXPECT_EQ(count_rows(*pool, Table::Settings, ""), 1);
  db::execute(*pool, "UPDATE visits SET status = 'Finished'");
  // Same text and argument as the earlier query that gave 1, so a remembered count would fail
  // here.
  EXPECT_EQ(count_rows(*pool, Table::Visits, "WHERE status = ?", {"Checking"}), 0);
}

TEST_F(SqlHelpersTest, CountRowsRefusesAConditionThatIsNotAWhereClause) {
  // The condition must begin with WHERE as a whole word followed by something: a longer word, a
  // bare keyword and a leading space are all refused.
  for (const char* condition :
       {"; DELETE FROM visits", "JOIN patients", "WHERE", "WHEREAS x", " WHERE 1"}) {
    EXPECT_THROW(count_rows(*pool, Table::Visits, condition), Error) << condition;
  }
  // This one passes the prefix check and fails only when SQLite parses it, hence the database
  // error type.
  EXPECT_THROW(count_rows(*pool, Table::Visits, "WHERE nonsense ="), db::SqlError);
  EXPECT_THROW(count_rows(*pool, Table::Visits, "WHERE status = ?"), Error);
}

TEST_F(SqlHelpersTest, ReviveBringsBackDeletedEntriesOfTheSameName) {
  db::execute(*pool, "INSERT INTO allergies (id, name, is_deleted) VALUES ('a1', 'Dust', TRUE)");
  EXPECT_TRUE(revive_by_name(*pool, Table::Allergies, "Dust"));
  EXPECT_EQ(rows_named("allergies", "Dust"), 1);
  EXPECT_EQ(rows_named("allergies", "Dust", " AND is_deleted = FALSE"), 1);

  // An entry that is not deleted answers true and stays as it is.
  EXPECT_TRUE(revive_by_name(*pool, Table::Allergies, "Dust"));
  EXPECT_EQ(rows_named("allergies", "Dust"), 1);

  // Exact, case-sensitive, untrimmed names; nothing written when none matches.
  for (const char* other : {"dust", "Dust ", "Dus%", ""}) {
    EXPECT_FALSE(revive_by_name(*pool, Table::Allergies, other)) << other;
  }
  // Counts the whole table, so a row inserted under one of the unmatched names would show up.
  EXPECT_EQ(count_rows(*pool, Table::Allergies, ""), 1);

  // Every row of the name is revived.
  db::execute(
      *pool,
      "INSERT INTO drugs (id, name, is_deleted) VALUES ('d1', 'X', TRUE), ('d2', 'X', TRUE)");
  EXPECT_TRUE(revive_by_name(*pool, Table::Drugs, "X"));
  EXPECT_EQ(rows_named("drugs", "X", " AND is_deleted = FALSE"), 2);
}

TEST_F(SqlHelpersTest, ReviveWorksOnEveryCatalogAndRefusesOtherTables) {
  std::size_t catalogs = 0;
  auto connection = pool->acquire();
  for (std::size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<Table>(i);
    if (is_revivable_catalog(table)) {
      ++catalogs;
      // One insert serves every catalog, so each of these tables must accept a row given only id,
      // name and is_deleted.
      db::execute(*connection, "INSERT INTO \"" + std::string(table_name(table)) +
                                   "\" (id, name, is_deleted) VALUES ('x', 'Old', TRUE)");
      EXPECT_TRUE(revive_by_name(*connection, table, "Old")) << table_name(table);
      EXPECT_FALSE(revive_by_name(*connection, table, "New")) << table_name(table);
    } else {
      EXPECT_THROW(revive_by_name(*connection, table, "Old"), Error) << table_name(table);
    }
  }
  // Without this count the loop would also pass if no table were revivable. Adding or removing a
  // catalog means updating the number.
  EXPECT_EQ(catalogs, 10u);
  EXPECT_FALSE(is_revivable_catalog(Table::InstructionsTags));
}

TEST_F(SqlHelpersTest, RefusedTablesRunNoSql) {
  // On a database without the tables, running SQL would fail with a database error instead.
  DatabaseFile empty;
  auto connection = empty.connect();
  try {
    // The first matching handler wins, so SqlError is caught ahead of the broader Error; otherwise
    // a database failure could pass as a refusal.
    revive_by_name(connection, Table::Patients, "x");
    ADD_FAILURE() << "patients accepted";
  } catch (const db::SqlError&) {
    ADD_FAILURE() << "SQL ran for a refused table";
  } catch (const Error&) {
  }
  // The control case: an accepted table does reach SQL here and fails, which shows that the
  // refusal above came before any query.
  EXPECT_THROW(revive_by_name(connection, Table::Allergies, "x"), db::SqlError);
}

TEST_F(SqlHelpersTest, ReviveThenInsertInOneTransactionIsUndoneTogether) {
  db::execute(*pool, "INSERT INTO tests (id, name, is_deleted) VALUES ('t1', 'CBC', TRUE)");
  auto connection = pool->acquire();
  {
    // The calls in this block use the connection that holds the transaction; going through the
    // pool could run them on another one, outside the rollback.
    db::Transaction transaction(*connection);
    EXPECT_TRUE(revive_by_name(*connection, Table::Tests, "CBC"));
    EXPECT_FALSE(revive_by_name(*connection, Table::Tests, "ECG"));
    db::execute(*connection, "INSERT INTO tests (id, name) VALUES ('t2', 'ECG')");
    // No commit: both the revival and the insert are undone.
  }
  // A surviving revival of t1 would make this count 1, and a surviving insert of t2 would make the
  // next count 2.
  EXPECT_EQ(count_rows(*connection, Table::Tests, "WHERE is_deleted = FALSE"), 0);
  EXPECT_EQ(count_rows(*connection, Table::Tests, ""), 1);
}

}  // namespace
}  // namespace quillon
