// Points in time. Time counts seconds and nanoseconds from the Unix epoch
// (UTC); the zero time is 0001-01-01T00:00:00Z and stands for "unknown".
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace base {

struct Time {
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t sec = kZeroUnix;
  int32_t nsec = 0;  // 0..999,999,999

  bool IsZero() const { return sec == kZeroUnix && nsec == 0; }
  int64_t Unix() const { return sec; }
  // Unix seconds, or 0 for the zero time.
  int64_t UnixOrZero() const { return IsZero() ? 0 : sec; }

  static Time Zero() { return Time{}; }
  static Time FromUnix(int64_t sec, int64_t nsec = 0);
  static Time Now();

  friend auto operator<=>(const Time&, const Time&) = default;
};

// RFC 3339 in UTC with as many fractional digits as needed
// ("2024-05-01T10:20:30.5Z"); the zero time gives "0001-01-01T00:00:00Z".
std::string Rfc3339(Time t);
// Parses the RFC 3339 form (with "Z" or a numeric offset); zero time on error.
Time ParseRfc3339(const std::string& s);

// Civil date of a time in UTC, or with an offset in seconds east of UTC.
struct Civil {
  int64_t year;
  int month, day, hour, min, sec, nsec;
};
Civil ToCivil(Time t, int64_t offsetSec = 0);
Time FromCivil(int64_t year, int month, int day, int hour, int min, int sec, int nsec = 0);

// Local time in the process's time zone.
Civil LocalCivil(Time t);
// Seconds east of UTC that the process's time zone applies at unix time t
// (0 when unknown).
int64_t LocalOffset(int64_t t);
// The broken-down local time of unix time t; false when out of range.
bool LocalTm(int64_t t, std::tm& out);

using Duration = std::chrono::nanoseconds;
// Duration as text: "850ms", "1.234s", "1m5s", "0s".
std::string DurationText(Duration d);

}  // namespace base
