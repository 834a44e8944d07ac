/*
 * Pure string work for the host services: reading the shadow-copy listing, cutting the volume name
 * out of a final path, and choosing the default target folder. Nothing here calls the system, and
 * the free-space lookup and the current time come in as arguments.
 */
#include "winplat/listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace winplat {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty fields are kept, so "a||b" gives three fields and "" gives one.
  for (size_t i = 0; i <= s.size(); i++) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::vector<vol::RestorePoint> ParseShadowCopies(std::string_view out, const std::string& guid) {
  // A UTF-8 byte-order mark is skipped.
  if (out.starts_with("\xEF\xBB\xBF")) out.remove_prefix(3);
  std::vector<vol::RestorePoint> points;
  const std::string want = lower(guid);
  size_t start = 0;
  // Using <= also handles a last line with no newline. A trailing empty piece becomes one field
  // and is skipped.
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    std::vector<std::string> f = split(trim(out.substr(start, end - start)), '|');
    start = end + 1;
    // The volume names are compared in lower case on both sides.
    if (f.size() != 3 || lower(f[0]) != want) continue;
    base::Time t = base::ParseRfc3339(f[2]);
    if (t.IsZero()) continue;
    points.push_back({f[1], t});
  }
  return points;
}

std::string VolumeOfFinalPath(const std::string& path) {
  std::string p = lower(path);
  const std::string prefix = "\\\\?\\volume{";
  if (!p.starts_with(prefix)) return "";
  size_t close = p.find("}\\", prefix.size());
  if (close == std::string::npos) return "";
  // The returned name keeps its "}\".
  return p.substr(0, close + 2);
}

std::string PickDefaultTarget(const std::vector<vol::Drive>& drives, const vol::Drive& scanned,
                              const std::function<int64_t(const std::string&)>& free, base::Time now) {
  struct cand {
    const vol::Drive* d;
    int64_t free;
  };
  std::vector<cand> cands;
  for (const vol::Drive& d : drives) {
    // Only other readable, lettered-by-GUID volumes qualify. When a whole disk is scanned, every
    // volume on that disk is excluded.
    if (d.Kind != "volume" || d.ID == scanned.ID || d.FS.empty() || d.FS == "RAW" || d.GUID.empty()) continue;
    if (scanned.Kind == "disk" && std::find(d.Disks.begin(), d.Disks.end(), scanned.Disk) != d.Disks.end())
      continue;
    cands.push_back({&d, free(d.Letter + "\\")});
  }
  if (cands.empty()) return "";
  // A stable sort keeps the list order among volumes with equal free space. A failed lookup, -1,
  // sorts last.
  std::stable_sort(cands.begin(), cands.end(), [](const cand& a, const cand& b) { return a.free > b.free; });
  base::Civil c = base::LocalCivil(now);
  char folder[64];
  // The folder name is local year-month-day hour-minute, zero-padded, with dashes, since a colon
  // is not allowed in Windows names.
  std::snprintf(folder, sizeof folder, "%04lld-%02d-%02d %02d-%02d", (long long)c.year, c.month, c.day, c.hour,
                c.min);
  return cands[0].d->Letter + "\\Velmarine Recovered\\" + folder;
}

}  // namespace winplat
