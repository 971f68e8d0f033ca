#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/types.hpp"

namespace quillon::testing_records {

struct Measurement {
  std::string label;
  double temperature = 0;
  std::int32_t count = 0;
  std::uint32_t price = 0;
  bool urgent = false;
  std::optional<std::string> note;
  std::optional<std::int32_t> score;
  ConnStatusEnum status = ConnStatusEnum::NoNetwork;
};
QUILLON_RECORD(Measurement, label, temperature, count, price, urgent, note, score, status)

// A record whose key and column depart from its member's name.
struct TallyRow {
  std::string name;
  std::int32_t visits = 0;
};
QUILLON_RECORD(TallyRow, name, visits)

}  // namespace quillon::testing_records

template <>
struct quillon::records::Naming<quillon::testing_records::TallyRow> {
  static constexpr std::string_view json_key(std::string_view member) { return member == "visits" ? "count" : ""; }
  static constexpr std::string_view column(std::string_view member) {
    return member == "visits" ? "visits_count" : "";
  }
};

namespace quillon {
namespace {

using namespace testing_records;

class Database {
 public:
  Database() { sqlite3_open(":memory:", &db_); }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs a one-row query and reads its row as a T.
  template <class T>
  T read_one(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    struct Finalize {
      sqlite3_stmt* statement;
      ~Finalize() { sqlite3_finalize(statement); }
    } finalize{statement};
    if (sqlite3_step(statement) != SQLITE_ROW) throw std::runtime_error("no row");
    return records::read_row<T>(statement);
  }

 private:
  sqlite3* db_ = nullptr;
};

constexpr const char* kColumns =
    "'x' AS label, 36.6 AS temperature, 3 AS count, 10 AS price, 0 AS urgent, NULL AS note, NULL AS score, "
    "'Connected' AS status";

std::string measurement_query(const std::string& replaced, const std::string& value) {
  std::string columns = kColumns;
  const auto at = columns.find(" AS " + replaced);
  const auto start = columns.rfind(", ", at);
  const auto begin = start == std::string::npos ? 0 : start + 2;
  columns.replace(begin, at - begin, value);
  return "SELECT " + columns;
}

TEST(RowReader, ReadsEveryMemberByColumnName) {
  Database db;
  const auto m = db.read_one<Measurement>(
      "SELECT 'Connected' AS status, 7 AS score, 'n' AS note, 5 AS urgent, 4294967295 AS price, -2147483648 AS count, "
      "37.5 AS temperature, 'label' AS label, 'ignored' AS extra");
  EXPECT_EQ(m.label, "label");
  EXPECT_EQ(m.temperature, 37.5);
  EXPECT_EQ(m.count, -2147483648);
  EXPECT_EQ(m.price, 4294967295U);
  EXPECT_TRUE(m.urgent);
  EXPECT_EQ(m.note, "n");
  EXPECT_EQ(m.score, 7);
  EXPECT_EQ(m.status, ConnStatusEnum::Connected);
}

TEST(RowReader, NullReadsAsTheEmptyValueOrAbsent) {
  Database db;
  const auto m = db.read_one<Measurement>(
      "SELECT NULL AS label, NULL AS temperature, NULL AS count, NULL AS price, NULL AS urgent, NULL AS note, "
      "NULL AS score, 'Idle' AS ignored, 'NoNetwork' AS status");
  EXPECT_EQ(m.label, "");
  EXPECT_EQ(m.temperature, 0.0);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.price, 0U);
  EXPECT_FALSE(m.urgent);
  EXPECT_FALSE(m.note);
  EXPECT_FALSE(m.score);
  EXPECT_EQ(db.read_one<Measurement>(measurement_query("urgent", "-1")).urgent, true);
}

TEST(RowReader, RefusesValuesOfAnotherStorageClassOrOutOfRange) {
  struct Case {
    std::string column;
    std::string value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"temperature", "37", "error occurred while decoding column \"temperature\": expected REAL, found INTEGER"},
      {"temperature", "'37.0'", "error occurred while decoding column \"temperature\": expected REAL, found TEXT"},
      {"count", "4294967295", "error occurred while decoding column \"count\": integer 4294967295 out of range for i32"},
      {"count", "1.5", "error occurred while decoding column \"count\": expected INTEGER, found REAL"},
      {"price", "-1", "error occurred while decoding column \"price\": integer -1 out of range for u32"},
      {"price", "4294967296", "error occurred while decoding column \"price\": integer 4294967296 out of range for u32"},
      {"label", "5", "error occurred while decoding column \"label\": expected TEXT, found INTEGER"},
      {"label", "x'00ff'", "error occurred while decoding column \"label\": expected TEXT, found BLOB"},
      {"label", "CAST(x'ff' AS TEXT)", "error occurred while decoding column \"label\": text is not valid UTF-8"},
      {"urgent", "'yes'", "error occurred while decoding column \"urgent\": expected INTEGER, found TEXT"},
      {"score", "'7'", "error occurred while decoding column \"score\": expected INTEGER, found TEXT"},
      {"status", "'Lost'", "error occurred while decoding column \"status\": unknown variant `Lost`"},
  };
  Database db;
  for (const Case& c : cases) {
    const std::string sql = measurement_query(c.column, c.value);
    try {
      db.read_one<Measurement>(sql);
      ADD_FAILURE() << "read: " << sql;
    } catch (const records::RowError& error) {
      EXPECT_EQ(error.kind(), records::RowErrorKind::Decode);
      EXPECT_EQ(error.column(), c.column);
      EXPECT_EQ(error.what(), c.error) << sql;
    }
  }
}

TEST(RowReader, AMissingColumnFailsAndTheFirstFailingColumnEndsTheRead) {
  Database db;
  try {
    db.read_one<Common>("SELECT 'CBC' AS name, 3 AS total");
    FAIL();
  } catch (const records::RowError& error) {
    EXPECT_EQ(error.kind(), records::RowErrorKind::MissingColumn);
    EXPECT_STREQ(error.what(), "no column found for name: count");
  }
  // `name` fails before the missing `count` is looked at.
  try {
    db.read_one<Common>("SELECT 1 AS name");
    FAIL();
  } catch (const records::RowError& error) {
    EXPECT_EQ(error.column(), "name");
  }
  // Column names are matched exactly.
  EXPECT_THROW(db.read_one<Common>("SELECT 'a' AS Name, 1 AS count"), records::RowError);
}

TEST(RowReader, SharedRowFormsReadTheirColumns) {
  Database db;
  const auto item = db.read_one<PrescriptionItem>("SELECT 'i1' AS id, 'Amoxil' AS name, NULL AS frequency, '' AS note");
  EXPECT_EQ(item.name, "Amoxil");
  EXPECT_EQ(item.frequency, "");
  EXPECT_EQ(db.read_one<Common>("SELECT 'CBC' AS name, 12 AS count, 1 AS other").count, 12);
  const auto sums = db.read_one<VisitsAmountRow>("SELECT -5000000000 AS amount, 3 AS visits_count");
  EXPECT_EQ(sums.amount, -5000000000);
  EXPECT_EQ(sums.visits_count, 3U);
  EXPECT_EQ(db.read_one<CountRow>("SELECT COUNT(*) AS 'count' FROM (SELECT 1 UNION SELECT 2)").count, 2);
  EXPECT_EQ(db.read_one<OldestVisitRow>("SELECT '2020-01-01' AS datetime").datetime, "2020-01-01");
}

TEST(RowReader, NamingOverridesChangeTheColumnAndTheKey) {
  Database db;
  const auto tally = db.read_one<TallyRow>("SELECT 'Ward' AS name, 4 AS visits_count");
  EXPECT_EQ(tally.visits, 4);
  EXPECT_EQ(records::to_json_text(tally), R"({"name":"Ward","count":4})");
  EXPECT_EQ(records::read_json_text<TallyRow>(R"({"name":"a","count":2})").visits, 2);
  EXPECT_THROW(db.read_one<TallyRow>("SELECT 'Ward' AS name, 4 AS visits"), records::RowError);
}

}  // namespace
}  // namespace quillon
