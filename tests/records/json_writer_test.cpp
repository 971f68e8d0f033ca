#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "utils/json/writer.hpp"
#include "utils/types.hpp"

namespace quillon {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(JsonWriter, FloatsTakeTheShortestRoundTripFormWithFixedLayout) {
  const std::vector<FloatCase> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {36.0, "36.0"},
      {36.6, "36.6"},
      {-36.6, "-36.6"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e17, "1e17"},
      {1e21, "1e21"},
      {1.5e21, "1.5e21"},
      {-2.5e300, "-2.5e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {2147483648.0, "2147483648.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const FloatCase& c : cases) {
    std::string out;
    json::write_f64(out, c.value);
    EXPECT_EQ(out, c.text) << "value " << c.text;
    // Every written float reads back as the same value.
    double back = 0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    EXPECT_EQ(back, c.value) << out;
  }
}

TEST(JsonWriter, NonFiniteFloatsAreWrittenAsNull) {
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    std::string out;
    json::write_f64(out, value);
    EXPECT_EQ(out, "null");
  }
  EXPECT_EQ(records::to_json_text(std::vector<double>{1.0, NAN, INFINITY}), "[1.0,null,null]");
}

TEST(JsonWriter, StringsEscapeQuotesReverseSolidiAndControlsOnly) {
  struct Case {
    std::string text;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"a\"b\\c\nd\x01", R"("a\"b\\c\nd\u0001")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"é/ع", "\"é/ع\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    std::string out;
    json::write_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonWriter, IntegersArePlainDecimal) {
  std::string out;
  json::write_int(out, -2147483648LL);
  out += ' ';
  json::write_uint(out, 4294967295U);
  out += ' ';
  json::write_int(out, 0);
  EXPECT_EQ(out, "-2147483648 4294967295 0");
}

TEST(JsonWriter, RecordsWriteEveryFieldInDeclarationOrderWithCamelCaseKeys) {
  PaginatedResponse<PrescriptionItem> page;
  page.data.push_back({"1", "Amoxicillin \"500\"", "3/day", ""});
  page.page = 2;
  page.page_size = 20;
  page.total_pages = 3;
  page.total_items = 41;
  EXPECT_EQ(records::to_json_text(page),
            R"({"data":[{"id":"1","name":"Amoxicillin \"500\"","frequency":"3/day","note":""}],)"
            R"("page":2,"pageSize":20,"totalPages":3,"totalItems":41})");

  EXPECT_EQ(records::to_json_text(PaginatedResponse<Common>{}),
            R"({"data":[],"page":0,"pageSize":0,"totalPages":0,"totalItems":0})");
  EXPECT_EQ(records::to_json_text(FromTo{"2024-01-01T00:00:00Z", std::nullopt}),
            R"({"from":"2024-01-01T00:00:00Z","to":null})");
}

TEST(JsonWriter, OptionalReplyIsNullWhenAbsentAndListsAreArrays) {
  EXPECT_EQ(records::to_json_text(std::optional<PrescriptionItem>{}), "null");
  EXPECT_EQ(records::to_json_text(std::optional<Common>{Common{"CBC", 3}}), R"({"name":"CBC","count":3})");
  EXPECT_EQ(records::to_json_text(std::vector<Common>{{"a", 1}, {"b", -2}}),
            R"([{"name":"a","count":1},{"name":"b","count":-2}])");
}

TEST(JsonWriter, ValueSetsWriteTheirVariantName) {
  EXPECT_EQ(records::to_json_text(ConnStatusEnum::Incompatible), R"("Incompatible")");
  EXPECT_EQ(records::to_json_text(DiscoveringStatus::Idle), R"("Idle")");
  EXPECT_EQ(records::to_json_text(ErrorValue{"peer unreachable"}), R"({"Generic":"peer unreachable"})");
}

TEST(JsonWriter, AppDataWritesItsPathsInOrderAndRefusesPathsThatAreNotUnicode) {
  AppData data;
  data.conn_status = ConnStatusEnum::Connected;
  data.local_ip = "192.168.1.4";
  data.oldest_visit_datetime = "2020-01-01T00:00:00Z";
  data.paths.app_dir = "/home/u/.local/share/com.tellaro.quillon";
  data.paths.main_dir = data.paths.app_dir / "main";
  EXPECT_EQ(records::to_json_text(data),
            R"({"connStatus":"Connected","localIp":"192.168.1.4","oldestVisitDatetime":"2020-01-01T00:00:00Z",)"
            R"("paths":{"appDir":"/home/u/.local/share/com.tellaro.quillon",)"
            R"("mainDir":"/home/u/.local/share/com.tellaro.quillon/main","restoreBackupDir":"",)"
            R"("assetsDirPath":"","assetsPapersPath":"","databaseDirPath":"","databaseFilePath":"",)"
            R"("logFilePath":"","tempDirPath":""}})");

  data.paths.temp_dir_path = "/tmp/\xff\xfe";
  try {
    records::to_json_text(data);
    FAIL() << "a path that is not valid Unicode was written";
  } catch (const records::WriteError& error) {
    EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace quillon
