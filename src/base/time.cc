/*
 * Converts between Unix seconds and civil dates with day arithmetic on eras of 400 years, then
 * builds the RFC 3339 and duration texts on top. FloorDiv keeps times before 1970 on the right day
 * and second.
 */
#include "base/time.h"

#include <ctime>
#include <cstdio>

namespace base {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls last; an era is 400 years or 146097 days.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// Rounds toward minus infinity: FloorDiv(-7, 2) is -4 where plain division gives -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::FromUnix(int64_t sec, int64_t nsec) {
  // Normalises nanoseconds into 0..999999999: FromUnix(0, -1) gives sec -1, nsec 999999999.
  sec += FloorDiv(nsec, 1000000000);
  nsec -= FloorDiv(nsec, 1000000000) * 1000000000;
  return Time{sec, int32_t(nsec)};
}

Time Time::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return FromUnix(0, ns);
}

Civil ToCivil(Time t, int64_t offsetSec) {
  int64_t s = t.sec + offsetSec;
  // A negative second lands on the previous day: sec -1 gives days -1 and rem 86399, that is
  // 1969-12-31 23:59:59.
  int64_t days = FloorDiv(s, 86400);
  int64_t rem = s - days * 86400;
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = int(rem / 3600);
  c.min = int(rem % 3600 / 60);
  c.sec = int(rem % 60);
  c.nsec = t.nsec;
  return c;
}

Time FromCivil(int64_t year, int month, int day, int hour, int min, int sec, int nsec) {
  int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day));
  return Time::FromUnix(days * 86400 + hour * 3600 + min * 60 + sec, nsec);
}

bool LocalTm(int64_t t, std::tm& out) {
  time_t tt = time_t(t);
#ifdef _WIN32
  return localtime_s(&out, &tt) == 0;
#else
  return localtime_r(&tt, &out) != nullptr;
#endif
}

int64_t LocalOffset(int64_t t) {
  std::tm tmv{};
  if (!LocalTm(t, tmv)) return 0;
#ifdef _WIN32
  // The local wall-clock time read as if it were UTC, less the instant.
  tmv.tm_isdst = 0;
  time_t asUtc = _mkgmtime(&tmv);
  return asUtc == time_t(-1) ? 0 : int64_t(asUtc) - t;
#else
  return tmv.tm_gmtoff;
#endif
}

Civil LocalCivil(Time t) { return ToCivil(t, LocalOffset(t.sec)); }

std::string Rfc3339(Time t) {
  Civil c = ToCivil(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", (long long)c.year, c.month,
                c.day, c.hour, c.min, c.sec);
  std::string out = buf;
  // Fractional digits appear only when nonzero and lose trailing zeros: nsec 500000000 prints .5.
  if (c.nsec) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", c.nsec);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

Time ParseRfc3339(const std::string& s) {
  long long y;
  int mo, d, h, mi, se, n = 0;
  if (std::sscanf(s.c_str(), "%lld-%d-%dT%d:%d:%d%n", &y, &mo, &d, &h, &mi, &se, &n) != 6)
    return Time::Zero();
  size_t p = size_t(n);
  int64_t nsec = 0;
  // Fractions keep at most nine digits and shorter ones are scaled up: .5 reads the digit 5 and
  // then multiplies by ten eight times, giving 500000000.
  if (p < s.size() && s[p] == '.') {
    int digits = 0;
    for (p++; p < s.size() && s[p] >= '0' && s[p] <= '9'; p++, digits++)
      if (digits < 9) nsec = nsec * 10 + (s[p] - '0');
    for (; digits < 9; digits++) nsec *= 10;
  }
  int64_t off = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(s.c_str() + p + 1, "%d:%d", &oh, &om) != 2) return Time::Zero();
    // An offset such as +02:00 is 7200 seconds east of UTC, subtracted below to reach UTC.
    off = (oh * 3600 + om * 60) * (s[p] == '-' ? -1 : 1);
  } else if (p >= s.size() || (s[p] != 'Z' && s[p] != 'z')) {
    return Time::Zero();
  }
  Time t = FromCivil(y, mo, d, h, mi, se, int(nsec));
  t.sec -= off;
  return t;
}

std::string DurationText(Duration d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // Negates as -(ns + 1) + 1 in unsigned form, so the most negative count does not overflow.
  uint64_t u = ns < 0 ? uint64_t(-(ns + 1)) + 1 : uint64_t(ns);
  char buf[64];
  auto frac = [](uint64_t v, uint64_t unit, const char* suffix) {
    std::string s = std::to_string(v / unit);
    uint64_t rem = v % unit;
    if (rem) {
      // Adding the unit before printing keeps leading zeros: 1005ns gives 005 after the first
      // digit, so the text is 1.005µs.
      std::string f = std::to_string(rem + unit).substr(1);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s + suffix;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + frac(u, 1000, "µs");
  if (u < 1000000000) return sign + frac(u, 1000000, "ms");
  // From one second up the parts are hours, minutes and seconds, with minutes shown whenever hours
  // are: 3600s gives 1h0m0s and 65.5s gives 1m5.5s.
  uint64_t secs = u / 1000000000, sub = u % 1000000000;
  uint64_t h = secs / 3600, m = secs % 3600 / 60, s = secs % 60;
  std::string out = sign;
  if (h) out += std::to_string(h) + "h";
  if (h || m) out += std::to_string(m) + "m";
  std::snprintf(buf, sizeof buf, "%llu", (unsigned long long)s);
  out += buf;
  if (sub) {
    std::string f = std::to_string(sub + 1000000000).substr(1);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

}  // namespace base
