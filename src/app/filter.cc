/*
 * Reads a file-list request's query into a filter and tests found files against it. filterOf maps
 * each parameter to one field, and unknown values leave no bound. match applies the view, then
 * each bound in turn, and rejects on the first failure. Names and search text both pass through
 * lowerText, so the search ignores case for the letters it covers.
 */
#include "app/filter.h"

#include <charconv>
#include <ctime>

namespace app {

namespace {

std::string trimSpace(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// now moved back by calendar days and years in local time.
base::Time calendarBack(base::Time now, int days, int years) {
  std::tm tmv{};
  // Without local time the step back uses fixed 86400-second days and 365-day years.
  if (!base::LocalTm(now.sec, tmv)) return base::Time::FromUnix(now.sec - days * 86400 - years * 365 * 86400);
  // mktime normalizes the negative day and decides daylight saving itself for the new date.
  tmv.tm_mday -= days;
  tmv.tm_year -= years;
  tmv.tm_isdst = -1;
  return base::Time::FromUnix(int64_t(mktime(&tmv)), now.nsec);
}

constexpr int64_t kMiB = 1048576;

// The lower-case code point of a capital letter, or the code point itself.
uint32_t lowerRune(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // Latin Extended-A capitals are even below 0x138 and from 0x149, and odd in between: 0x100
  // becomes 0x101, and 0x139 becomes 0x13A.
  if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    bool evenUpper = (c < 0x138) || (c > 0x148 && c < 0x178);
    if (evenUpper ? c % 2 == 0 : c % 2 == 1) return c + 1;
  }
  return c;
}

void appendRune(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = uint8_t(s[i]);
    if (b < 0x80) {
      out += char(b >= 'A' && b <= 'Z' ? b + 32 : b);
      i++;
      continue;
    }
    // Two-byte sequences hold every capital we lower; others pass unchanged.
    if ((b & 0xE0) == 0xC0 && i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80) {
      // "Ä" arrives as C3 84: c = 3<<6 | 4 = 0xC4, which is lowered to 0xE4 and written back as C3
      // A4.
      uint32_t c = uint32_t(b & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F);
      uint32_t l = lowerRune(c);
      if (l != c) {
        appendRune(out, l);
        i += 2;
        continue;
      }
    }
    out += char(b);
    i++;
  }
  return out;
}

int64_t atoiOrZero(const std::string& s) {
  std::string_view v = s;
  if (v.starts_with('+')) v.remove_prefix(1);
  // One leading plus is dropped, as strconv allows; a second one, or nothing left, reads as 0.
  if (v.empty() || v.starts_with('+')) return 0;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Trailing text, leading spaces or a value beyond int64 also give 0: "12x" and " 5" are both 0.
  if (ec != std::errc() || p != v.data() + v.size()) return 0;
  return n;
}

filter filterOf(const Request& r, base::Time now) {
  filter f;
  std::string view = r.Param("view");
  if (view.empty() || view == "all") {
    f.view = filter::by::all;
  } else if (view == "recycle") {
    f.view = filter::by::recycle;
  } else if (auto src = found::SourceNamed(view); src && view != "recycle-empty") {
    f.view = filter::by::source;
    f.source = *src;
  } else if (auto kind = found::KindNamed(view)) {
    f.view = filter::by::kind;
    f.kind = *kind;
  } else {
    f.view = filter::by::nothing;
  }
  f.q = lowerText(trimSpace(r.Param("q")));
  f.good = r.Param("good") == "1";
  f.system = r.Param("system") == "1";
  std::string size = r.Param("size");
  // Upper bounds are exclusive: a file of exactly 1 MiB fails "s" and passes "m".
  if (size == "s") {
    f.maxSz = kMiB;
  } else if (size == "m") {
    f.minSz = kMiB;
    f.maxSz = 100 * kMiB;
  } else if (size == "l") {
    f.minSz = 100 * kMiB;
  }
  std::string age = r.Param("age");
  // One day is exactly 24 hours; the longer ages step back by calendar days or years in local
  // time.
  if (age == "1d")
    f.after = base::Time::FromUnix(now.sec - 86400, now.nsec);
  else if (age == "7d")
    f.after = calendarBack(now, 7, 0);
  else if (age == "30d")
    f.after = calendarBack(now, 30, 0);
  else if (age == "1y")
    f.after = calendarBack(now, 0, 1);
  else if (age == "old")
    f.before = calendarBack(now, 0, 1);
  if (r.Has("folder")) {
    f.has = true;
    f.folder = r.Param("folder");
  }
  return f;
}

bool match(const filter& f, const found::File& file, bool withFolder) {
  switch (f.view) {
    case filter::by::all: break;
    case filter::by::source:
      if (file.Source != f.source) return false;
      break;
    case filter::by::recycle:
      if (file.Source != found::Source::Recycle && file.Source != found::Source::RecycleEmpty) return false;
      break;
    case filter::by::kind:
      if (file.Kind != f.kind) return false;
      break;
    // A view word naming nothing known matches no file.
    case filter::by::nothing: return false;
  }
  if (!f.system && file.System) return false;
  if (f.good && file.Chance != found::Chance::Good && file.Chance != found::Chance::Unknown) return false;
  if (!f.q.empty() && lowerText(file.Name).find(f.q) == std::string::npos) return false;
  if (file.Size < f.minSz) return false;
  if (f.maxSz > 0 && file.Size >= f.maxSz) return false;
  // With an age bound, files lacking a modification time fail; "old" wants times strictly before a
  // year ago.
  if (!f.after.IsZero() && (file.Modified.IsZero() || file.Modified < f.after)) return false;
  if (!f.before.IsZero() && (file.Modified.IsZero() || !(file.Modified < f.before))) return false;
  // An empty folder parameter still counts and matches only files whose Dir is empty.
  if (withFolder && f.has && file.Dir != f.folder) return false;
  return true;
}

}  // namespace app
