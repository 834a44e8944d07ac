// The restore-point scan: a snapshot of the volume still holds, intact, the
// files deleted since it was taken. The newest snapshots' file tables are
// read with the NTFS reader, and every user file that is gone from the drive
// is listed, to be read back through the host's file system.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "scan/pipeline.h"
#include "scan/readers.h"

namespace scan {

namespace {

constexpr size_t kMaxPoints = 3;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Local time as "2024-05-01 10:20" (log) or "01.05.2024 10:20" (notes).
std::string logTime(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(c.year), c.month,
                c.day, c.hour, c.min);
  return buf;
}
std::string noteTime(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld %02d:%02d", c.day, c.month,
                static_cast<long long>(c.year), c.hour, c.min);
  return buf;
}

std::string hostRoot(std::string device) {
  while (!device.empty() && device.back() == '\\') device.pop_back();
  return device;
}

}  // namespace

base::Status restorePoints(Sink& s, const base::Context& ctx) {
  const Options& o = s.options();
  std::vector<vol::RestorePoint> points = o.Restore();
  s.logf("%d restore point(s) of this drive", points.size());
  std::stable_sort(points.begin(), points.end(),
                   [](const vol::RestorePoint& a, const vol::RestorePoint& b) { return a.Created > b.Created; });
  if (points.size() > kMaxPoints) points.resize(kMaxPoints);
  s.setProg([&](Progress& p) {
    p.Phase = "restore";
    p.Done = 0;
    p.Total = int64_t(points.size());
  });

  // Shared by all points: a path is taken from the newest point holding it.
  std::unordered_set<std::string> seen;
  int64_t listed = 0;
  for (size_t i = 0; i < points.size(); i++) {
    const vol::RestorePoint& pt = points[i];
    if (base::Done(ctx)) return base::Cancelled();
    auto dev = o.OpenRestore(pt.Device);
    if (!dev) {
      s.logf("restore point %s: %v", pt.Device, dev.error());
      continue;
    }
    vol::DevicePtr snap = *dev;
    std::vector<found::File> files;
    base::Status st;
    {
      auto rd = openNTFS(snap, snap->Size(), ReaderMode{.all = true, .noData = true});
      if (!rd) {
        (void)snap->Close();
        s.logf("restore point %s: %v", pt.Device, rd.error());
        continue;
      }
      std::string root = hostRoot(pt.Device);
      std::string note = "Saved in the restore point of " + noteTime(pt.Created) +
                         ": it comes back as it was then.";
      st = rd->fs->Scan(ctx, nullptr, [&](found::File&& f) {
        if (!f.Live || f.System || f.Size == 0) return;
        std::string path = f.Path();
        if (!seen.insert(lower(path)).second) return;
        if (o.Exists(path)) return;
        f.Source = found::Source::Restore;
        f.Chance = found::Chance::Good;
        f.Deleted = base::Time::Zero();
        f.Note = note;
        f.HostPath = root + "\\" + (f.Real.empty() ? path : f.Real.str());
        f.Extents.clear();
        f.Resident.reset();
        files.push_back(std::move(f));
      });
    }
    (void)snap->Close();
    if (!st) return st;
    int64_t n = int64_t(files.size());
    s.add(std::move(files));
    s.logf("Restore point of %s: %d file(s) no longer on the drive", logTime(pt.Created), n);
    s.setProg([i](Progress& p) { p.Done = int64_t(i) + 1; });
    listed += n;
  }
  if (listed > 0) {
    s.setProg([listed](Progress& p) {
      addNotice(p, base::Sprintf(
                       "%d file(s) were found in Windows restore points: they come back whole, as they were "
                       "when the restore point was made.",
                       listed));
    });
  }
  return {};
}

}  // namespace scan
