/*
 * Turns points in time into UTC text and back, and builds the time ranges and file-name stamps
 * that rest on them. Text input goes through a strict hand-written date-time parser first and a
 * plain date parser second, and both yield whole UTC seconds. Functions that need the current time
 * come in pairs: the one without a time argument passes the system clock to the one that takes it,
 * which holds the logic and gives repeatable results for a fixed time. No state is kept between
 * calls.
 */
#include "utils/helpers/datetime.hpp"

#include <ctime>
#include <sstream>

#include <date/date.h>
#include <fmt/format.h>

#include "utils/error.hpp"

namespace quillon {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr seconds kDay{86'400};
constexpr seconds kThirtyDays{2'592'000};

// The helpers that read the clock refuse a clock set before the epoch.
system_clock::time_point checked_clock_time(system_clock::time_point now) {
  if (now < system_clock::time_point{}) throw Error("The system clock is set before 1970-01-01 00:00:00 UTC");
  return now;
}

// Reads exactly `count` decimal digits at `position`.
bool read_digits(std::string_view text, std::size_t& position, std::size_t count, int& value) {
  // Checked before the loop, so a text that is too short is refused without reading past its end.
  // On failure the position stays where it was, but value may already hold a partial number.
  if (position + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[position + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  position += count;
  return true;
}

bool read_char(std::string_view text, std::size_t& position, char expected) {
  if (position >= text.size() || text[position] != expected) return false;
  ++position;
  return true;
}

// Walks the text once from left to right with a shared position, each step starting where the last
// one stopped. Field widths are fixed, so "2026-3-05" fails at the month. The ranges of the date
// and time fields are checked only after the whole text has matched.
std::optional<std::chrono::sys_seconds> parse_rfc3339(std::string_view text) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, at, 4, year) || !read_char(text, at, '-') || !read_digits(text, at, 2, month) ||
      !read_char(text, at, '-') || !read_digits(text, at, 2, day)) {
    return std::nullopt;
  }
  // A bare date ends here with no result, which leaves it to parse_plain_date.
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) return std::nullopt;
  ++at;
  if (!read_digits(text, at, 2, hour) || !read_char(text, at, ':') || !read_digits(text, at, 2, minute) ||
      !read_char(text, at, ':') || !read_digits(text, at, 2, second)) {
    return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits_start) return std::nullopt;  // the fraction itself is dropped
  }
  int offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offset_hour = 0, offset_minute = 0;
    if (!read_digits(text, at, 2, offset_hour) || !read_char(text, at, ':') ||
        !read_digits(text, at, 2, offset_minute) || offset_hour > 23 || offset_minute > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: "-05:30" gives -330, not -270.
    offset_minutes = sign * (offset_hour * 60 + offset_minute);
  } else {
    return std::nullopt;
  }
  // Trailing characters, even a blank, make the whole text invalid.
  if (at != text.size()) return std::nullopt;

  const date::year_month_day civil{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
  // 60 is a leap second; with its fraction dropped it reads as the second before it.
  if (!civil.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) second = 59;
  const auto local = date::sys_days{civil} + hours{hour} + minutes{minute} + seconds{second};
  // Local time is UTC plus the offset, so the offset is subtracted: 01:30 at +02:00 on 5 March
  // becomes 23:30 on 4 March.
  return std::chrono::sys_seconds{(local - minutes{offset_minutes}).time_since_epoch()};
}

std::optional<std::chrono::sys_seconds> parse_plain_date(std::string_view text) {
  std::istringstream in{std::string(text)};
  date::sys_days day;
  in >> date::parse("%Y-%m-%d", day);
  // The stream parser stops after the day, so the peek is what refuses a date followed by more
  // text.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return std::chrono::sys_seconds{day.time_since_epoch()};
}

}  // namespace

std::string to_rfc3339(system_clock::time_point time) {
  const auto day = date::floor<days>(time);
  const auto in_day = std::chrono::duration_cast<nanoseconds>(time - day);
  const date::year_month_day civil{date::sys_days{day.time_since_epoch()}};
  const date::hh_mm_ss<nanoseconds> clock{in_day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(civil.year()),
                                 static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // Nanoseconds within the second, tested from the coarsest unit down: 120,000,000 gives ".120",
  // 250,000 gives ".000250" and 1,500 gives ".000001500". The zero padding keeps the digits at
  // their decimal place.
  const auto fraction = clock.subseconds().count();
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      text += fmt::format(".{:06}", fraction / 1'000);
    } else {
      text += fmt::format(".{:09}", fraction);
    }
  }
  text += "+00:00";
  return text;
}

std::string now_rfc3339() { return now_rfc3339(system_clock::now()); }

std::string now_rfc3339(system_clock::time_point now) {
  return to_rfc3339(date::floor<seconds>(checked_clock_time(now)));
}

std::optional<std::chrono::sys_seconds> parse_date_or_datetime(std::string_view text) {
  if (auto instant = parse_rfc3339(text)) return instant;
  return parse_plain_date(text);
}

std::string local_timestamp_text() { return local_timestamp_text(system_clock::now()); }

std::string local_timestamp_text(system_clock::time_point now) {
  // Floored first because the standard leaves open whether to_time_t rounds or truncates finer
  // values.
  const std::time_t seconds_since_epoch = system_clock::to_time_t(date::floor<seconds>(checked_clock_time(now)));
  std::tm local{};
  // Fills the caller's own struct, where plain localtime would share one static result between
  // threads.
  if (localtime_r(&seconds_since_epoch, &local) == nullptr) throw Error("Could not convert the time to local time");
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  if (length == 0) throw Error("Could not format the local time");
  return std::string(text, length);
}

DayRange last_30_days_range() { return last_30_days_range(system_clock::now()); }

DayRange last_30_days_range(system_clock::time_point now) {
  // Called only for its exception; the returned time is the same now.
  checked_clock_time(now);
  return {to_rfc3339(now - kThirtyDays), to_rfc3339(now)};
}

std::vector<DayRange> last_days_ranges(std::uint8_t n) { return last_days_ranges(n, system_clock::now()); }

std::vector<DayRange> last_days_ranges(std::uint8_t n, system_clock::time_point now) {
  const auto today = date::floor<days>(checked_clock_time(now));
  std::vector<DayRange> ranges;
  ranges.reserve(n);
  // Counts down so that the oldest day comes first. With n = 2 on 5 March it yields 3 to 4 March,
  // then 4 to 5 March: each end is the next start. Zero gives an empty list.
  for (int i = n; i >= 1; --i) {
    const system_clock::time_point from = today - i * kDay;
    ranges.push_back({to_rfc3339(from), to_rfc3339(from + kDay)});
  }
  return ranges;
}

std::string normalised_date_text(std::string_view text) {
  const auto instant = parse_date_or_datetime(text);
  return instant ? to_rfc3339(*instant) : std::string();
}

}  // namespace quillon
