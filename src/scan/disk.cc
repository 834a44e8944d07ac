// The whole-disk scan: find the partitions, quick-scan each readable one with
// its files under a folder named after it, then carve everything that no file
// system accounts for (gaps, unreadable partitions, free space).
#include "scan/partitions.h"
#include "scan/pipeline.h"
#include "scan/readers.h"

namespace scan {

namespace {

// Opens the partition's reader; logs why when it cannot.
std::optional<Reader> openPart(Sink& s, const Part& p, vol::DevicePtr sec) {
  ReaderMode mode{.all = !p.inTable};
  auto r = openKind(p.fs, sec, p.size, mode);
  if (!r) {
    s.logf("  %s: %v", TextOf(p.fs), r.error());
    return std::nullopt;
  }
  return std::move(*r);
}

// Moves the files' data to disk offsets and files them under the partition.
void placeUnder(std::vector<found::File>& files, const std::string& name, int64_t start) {
  for (found::File& f : files) {
    for (found::Extent& e : f.Extents)
      if (e.Off >= 0) e.Off += start;
    f.Dir = f.Dir.empty() ? name : name + "\\" + f.Dir;
  }
}

}  // namespace

base::Status runDisk(Sink& s, const base::Context& ctx) {
  const int64_t size = s.Dev->Size();
  s.setProg([&](Progress& p) {
    p.Phase = "partitions";
    p.Done = 0;
    p.Total = size;
  });
  std::vector<Part> parts = findParts(
      *s.Dev, [&] { return base::Done(ctx); },
      [&](int64_t pos) { s.setProg([pos](Progress& p) { p.Done = pos; }); });
  if (base::Done(ctx)) return base::Cancelled();

  int64_t covered = 0, total = 0, lost = 0;
  std::vector<found::File> quick;
  std::vector<carve::Region> regions;
  for (size_t i = 0; i < parts.size(); i++) {
    const Part& p = parts[i];
    std::string name = partName(i, p);
    s.logf("Disk: %s at %d, %d bytes", name, p.start, p.size);
    if (covered < p.start) {
      regions.push_back({covered, p.start - covered});
      total += p.start - covered;
    }
    auto sec = std::make_shared<vol::Section>(s.Dev, p.start, p.size);
    std::optional<Reader> rd = openPart(s, p, sec);
    s.setProg([&](Progress& pr) { pr.Scanned.push_back({name, p.start, p.size, std::string(TextOf(p.fs)), bool(rd)}); });
    if (rd) {
      s.setProg([&](Progress& pr) {
        pr.Phase = "quick";
        pr.FS = TextOf(p.fs);
      });
      std::vector<found::File> files;
      size_t told = 0;
      tellTroubles(s, *rd->fs, told, "  ");
      base::Status st = rd->fs->Scan(ctx, nullptr, [&](found::File&& f) { files.push_back(std::move(f)); });
      tellTroubles(s, *rd->fs, told, "  ");
      placeUnder(files, name, p.start);
      int64_t n = int64_t(files.size());
      quick.insert(quick.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
      if (!st) {
        s.add(std::move(quick));
        return st;
      }
      if (rd->bm) {
        s.maps.push_back(Area{p.start, p.start + p.size, rd->bm});
        total += freeRegions(regions, p.start, *rd->bm);
      } else {
        regions.push_back({p.start, p.size});  // no map to tell the free space
        total += p.size;
      }
      s.logf("  %d file(s)", n);
    } else {
      regions.push_back({p.start, p.size});
      total += p.size;
    }
    covered = std::max(covered, p.start + p.size);
    if (!p.inTable) lost++;
  }
  if (covered < size) {
    regions.push_back({covered, size - covered});
    // Counted too, so that the deep scan's progress ends at its total.
    total += size - covered;
  }
  if (lost > 0) {
    s.setProg([lost](Progress& p) {
      addNotice(p, base::Sprintf(
          "%d lost partition(s) found: their files are listed with their names and folders under "
          "\"Lost partition\".",
          lost));
    });
  }
  base::Status t = contentKinds(s, ctx, quick);
  if (t) t = trimPhase(s, ctx, quick);
  if (!t) {
    s.add(std::move(quick));
    return t;
  }
  Spans known = knownExtents(quick);
  s.add(std::move(quick));
  s.setProg([](Progress& p) { p.QuickEnd = true; });
  if (!s.options().Deep) return {};
  carve::Options co;
  co.Align = 512;
  co.Base = 0;
  return deep(s, ctx, regions, total, co, known, parts.empty());
}

}  // namespace scan
