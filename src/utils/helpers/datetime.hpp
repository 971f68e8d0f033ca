#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// One range of RFC 3339 texts, as the statistics commands send them on.
struct DayRange {
  std::string from;
  std::string to;
  friend bool operator==(const DayRange&, const DayRange&) = default;
};

// RFC 3339 in UTC, offset written "+00:00" (never "Z"). A fraction of a second is written only
// when the time has one, with 3, 6 or 9 digits, the fewest that show it exactly.
// Throws quillon::Error for a time before 1970-01-01 00:00:00 UTC.
std::string to_rfc3339(std::chrono::system_clock::time_point time);

// The current UTC time, fraction of a second cut (not rounded), e.g. "2026-03-05T08:07:09+00:00".
std::string now_rfc3339();
std::string now_rfc3339(std::chrono::system_clock::time_point now);

// An RFC 3339 date-time with any offset (converted to UTC), else a "%Y-%m-%d" date at 00:00:00
// UTC; the fraction of a second is dropped. Nothing when the text is neither.
std::optional<std::chrono::sys_seconds> parse_date_or_datetime(std::string_view text);

// The stored form of a date sent by the interface: parse_date_or_datetime written with
// to_rfc3339 (UTC, whole seconds, "+00:00"), or "" when the text is neither form.
std::string normalised_date_text(std::string_view text);

// Local time of this machine as "%Y-%m-%dT%H-%M-%S" (fit for a file name).
std::string local_timestamp_text();
std::string local_timestamp_text(std::chrono::system_clock::time_point now);

// From 30 days (2,592,000 s) before now to now, fraction of a second kept.
DayRange last_30_days_range();
DayRange last_30_days_range(std::chrono::system_clock::time_point now);

// The n whole UTC days before today, oldest first; today is not included.
std::vector<DayRange> last_days_ranges(std::uint8_t n);
std::vector<DayRange> last_days_ranges(std::uint8_t n, std::chrono::system_clock::time_point now);

}  // namespace quillon
