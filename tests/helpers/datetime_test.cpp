/*
 * Feeds the date helpers fixed instants and compares the text they give, so the results don't
 * depend on when the tests run; one test reads the real clock and checks its form alone. march_5
 * builds the instants, and parsed_text sends a parsed result back through to_rfc3339, so parser
 * and formatter are checked against the same notation. The local time test changes TZ for the
 * whole process and has to call tzset around that change.
 */
#include "utils/helpers/datetime.hpp"

#include <ctime>

#include <date/date.h>
#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"
#include "utils/error.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// 2026-03-05 plus a time of day, in UTC.
system_clock::time_point march_5(std::chrono::nanoseconds time_of_day) {
  // The sum has nanosecond precision and converts to the clock's own time_point without a cast,
  // which compiles only where system_clock ticks in nanoseconds, as in libstdc++.
  return date::sys_days{date::year{2026} / 3 / 5} + time_of_day;
}

// Refused input stays std::nullopt, apart from any text. Since to_rfc3339 writes a non-zero
// fraction, a fraction kept by the parser would show up in the result.
std::optional<std::string> parsed_text(std::string_view text) {
  const auto instant = parse_date_or_datetime(text);
  if (!instant) return std::nullopt;
  return to_rfc3339(*instant);
}

// Rounding would turn the second instant into midnight of 6 March.
TEST(NowRfc3339, CutsTheFractionAndWritesTheOffsetAsPlusZero) {
  EXPECT_EQ(now_rfc3339(march_5(8h + 7min + 9s + 999ms)), "2026-03-05T08:07:09+00:00");
  EXPECT_EQ(now_rfc3339(march_5(23h + 59min + 59s + 999'999'999ns)), "2026-03-05T23:59:59+00:00");
}

TEST(NowRfc3339, ReadsTheSystemClockInUtcWithoutFraction) {
  const std::string text = now_rfc3339();
  // 19 characters of date and time plus 6 of offset. A wrong length has to stop the test here,
  // since substr(19) throws on a shorter text.
  ASSERT_EQ(text.size(), 25u) << text;
  EXPECT_EQ(text.substr(19), "+00:00");
  EXPECT_EQ(text[10], 'T');
}

// Digits come in groups of three with trailing zeros kept: 120us needs microseconds and is written
// .000120, not .00012.
TEST(Rfc3339, WritesTheFewestOfThreeSixOrNineFractionDigits) {
  const struct {
    std::chrono::nanoseconds fraction;
    const char* expected;
  } cases[] = {
      {0ns, "2026-03-05T08:07:09+00:00"},
      {500ms, "2026-03-05T08:07:09.500+00:00"},
      {1ms, "2026-03-05T08:07:09.001+00:00"},
      {120us, "2026-03-05T08:07:09.000120+00:00"},
      {123'456us, "2026-03-05T08:07:09.123456+00:00"},
      {1ns, "2026-03-05T08:07:09.000000001+00:00"},
      {123'456'789ns, "2026-03-05T08:07:09.123456789+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_rfc3339(march_5(8h + 7min + 9s + c.fraction)), c.expected);
  }
}

// The count since 1970 is negative here; a division into days that rounds toward zero would give 2
// January.
TEST(Rfc3339, WritesTimesBefore1970ForStoredBirthDates) {
  EXPECT_EQ(to_rfc3339(date::sys_days{date::year{1960} / 1 / 1} + 30min), "1960-01-01T00:30:00+00:00");
}

// The limit belongs to the helpers that take a current time; to_rfc3339 itself accepts earlier
// instants, as the test above shows.
TEST(ClockHelpers, FailForAClockSetBefore1970) {
  const system_clock::time_point before_epoch = system_clock::time_point{} - 1s;
  EXPECT_THROW(now_rfc3339(before_epoch), Error);
  EXPECT_THROW(local_timestamp_text(before_epoch), Error);
  EXPECT_THROW(last_30_days_range(before_epoch), Error);
  EXPECT_THROW(last_days_ranges(7, before_epoch), Error);
}

TEST(ParseDateOrDatetime, ReadsDateTimesAndPlainDatesAsUtcWithoutFraction) {
  const struct {
    const char* text;
    // std::nullopt marks text that must be refused.
    std::optional<std::string> expected;
  } cases[] = {
      {"2026-03-05", "2026-03-05T00:00:00+00:00"},
      {"2026-03-05T10:00:00.750Z", "2026-03-05T10:00:00+00:00"},
      // Converted, never shifted.
      {"2026-03-05T01:30:00+03:00", "2026-03-04T22:30:00+00:00"},
      {"2026-03-05T23:30:00-01:45", "2026-03-06T01:15:00+00:00"},
      {"2026-03-05T10:00:00+00:00", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05T10:00:00-00:00", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05t10:00:00z", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05 10:00:00Z", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05T10:00:00.123456789123Z", "2026-03-05T10:00:00+00:00"},
      {"2026-12-31T23:59:60Z", "2026-12-31T23:59:59+00:00"},
      {"2024-02-29", "2024-02-29T00:00:00+00:00"},
      {"1960-01-01", "1960-01-01T00:00:00+00:00"},
      {"05/03/2026", std::nullopt},
      {"", std::nullopt},
      {"2026-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-03-05T10:00:00", std::nullopt},
      {"2026-03-05T24:00:00Z", std::nullopt},
      {"2026-03-05T10:60:00Z", std::nullopt},
      {"2026-03-05T10:00:00.Z", std::nullopt},
      {"2026-03-05T10:00:00+0300", std::nullopt},
      {"2026-03-05T10:00:00+24:00", std::nullopt},
      {"2026-03-05T10:00Z", std::nullopt},
      {"2026-03-05Z", std::nullopt},
      {"2026-03-05 ", std::nullopt},
      {"2026-03-05T10:00:00Z ", std::nullopt},
      {"2026-03-05garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed_text(c.text), c.expected) << "input: \"" << c.text << '"';
  }
}

TEST(LocalTimestampText, UsesTheMachineTimeZoneWhateverTheUtcTime) {
  {
    // POSIX spelling: three hours east of UTC.
    testing::ScopedEnv tz("TZ", "XYZ-3");
    tzset();
    EXPECT_EQ(local_timestamp_text(march_5(7h + 7min + 9s + 600ms)), "2026-03-05T10-07-09");
    EXPECT_EQ(local_timestamp_text(march_5(22h + 1s)), "2026-03-06T01-00-01");
  }
  // Called after the block, when tz is gone; inside it, the C library would read the XYZ-3 zone
  // again.
  tzset();
}

// 2592000 seconds are 30 days of 86400: five days back from 5 March is 28 February, 25 more is 3
// February.
TEST(Last30DaysRange, RunsFrom2592000SecondsAgoToNowKeepingTheFraction) {
  const DayRange range = last_30_days_range(march_5(8h + 7min + 9s + 250ms));
  EXPECT_EQ(range.from, "2026-02-03T08:07:09.250+00:00");
  EXPECT_EQ(range.to, "2026-03-05T08:07:09.250+00:00");
}

TEST(LastDaysRanges, GivesTheWholeDaysBeforeTodayOldestFirst) {
  // Midnight, midday and the last nanosecond of the day must give the same ranges, as only the UTC
  // date counts.
  for (const auto time_of_day : {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{13h + 5min},
                                 std::chrono::nanoseconds{24h - 1ns}}) {
    const auto ranges = last_days_ranges(7, march_5(time_of_day));
    ASSERT_EQ(ranges.size(), 7u);
    EXPECT_EQ(ranges.front(), (DayRange{"2026-02-26T00:00:00+00:00", "2026-02-27T00:00:00+00:00"}));
    // Crosses the month's end: 2026 has no 29 February.
    EXPECT_EQ(ranges[2], (DayRange{"2026-02-28T00:00:00+00:00", "2026-03-01T00:00:00+00:00"}));
    EXPECT_EQ(ranges.back(), (DayRange{"2026-03-04T00:00:00+00:00", "2026-03-05T00:00:00+00:00"}));
  }
  EXPECT_TRUE(last_days_ranges(0, march_5(10h)).empty());
}

TEST(LastDaysRanges, ShareTheirBoundariesUpTo255Days) {
  const auto ranges = last_days_ranges(255, march_5(10h));
  ASSERT_EQ(ranges.size(), 255u);
  // One range's end is the next one's start, so no instant falls between two days.
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i - 1].to, ranges[i].from);
  EXPECT_EQ(ranges.back().to, "2026-03-05T00:00:00+00:00");
  EXPECT_EQ(ranges.front().from, to_rfc3339(march_5(0h) - 255 * 24h));
}

}  // namespace
}  // namespace quillon
