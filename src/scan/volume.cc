// The volume pipeline: recognise the file system, list the Recycle Bin, run
// the reader's quick scan (with the TRIM check on SSDs), the restore points
// on NTFS, then the deep scan of the free space.
#include <algorithm>

#include "scan/pipeline.h"
#include "scan/probes.h"
#include "scan/readers.h"

namespace scan {

namespace {

const char kBitLocker[] =
    "this drive is encrypted with BitLocker and locked: unlock it in Windows (File Explorer → "
    "double-click the drive) and scan it again";

std::string damagedNotice(const base::Error& err) {
  return "The file system is damaged (" + err.text() + "), so this drive is searched by content.";
}

}  // namespace

// The keys are sorted and each file moved once, which costs far less than
// moving the large records through every step of a sort.
void sortNewestFirst(std::vector<found::File>& files) {
  struct key {
    base::Time modified;
    uint32_t at;
  };
  std::vector<key> keys(files.size());
  for (size_t i = 0; i < files.size(); i++) keys[i] = {files[i].Modified, uint32_t(i)};
  std::sort(keys.begin(), keys.end(), [](const key& a, const key& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.at < b.at;
  });
  std::vector<found::File> sorted;
  sorted.reserve(files.size());
  for (const key& k : keys) sorted.push_back(std::move(files[k.at]));
  files = std::move(sorted);
}

int64_t freeRegions(std::vector<carve::Region>& regions, int64_t base, const vol::Bitmap& bm) {
  int64_t added = 0;
  bm.FreeRuns([&](int64_t c, int64_t n) {
    int64_t off = bm.Base + base + (c - bm.First) * bm.ClusterSize;
    int64_t len = n * bm.ClusterSize;
    if (!regions.empty() && regions.back().Off + regions.back().Len == off)
      regions.back().Len += len;
    else
      regions.push_back({off, len});
    added += len;
    return true;
  });
  return added;
}

base::Status runVolume(Sink& s, const base::Context& ctx) {
  if (s.Drive.Kind == "disk") return runDisk(s, ctx);
  const int64_t size = s.Dev->Size();

  std::vector<uint8_t> boot(512, 0);
  (void)s.Dev->ReadAt(boot, 0);  // a read error leaves zeros
  std::optional<Reader> rd;
  auto fallBack = [&](const char* what, const base::Error& err) {
    s.logf("%s: %v – falling back to the deep scan", what, err);
    s.setProg([&](Progress& p) { p.Notice = damagedNotice(err); });
  };
  if (base::HasAt(boot, 3, "-FVE-FS-")) return base::Error(kBitLocker);
  // The probes the drive list asks, so the reader opened is the one listed.
  vol::FsKind named = probeBoot(boot, s.Dev.get(), size).kind;
  if (named == vol::FsKind::NTFS) {
    auto r = openNTFS(s.Dev, size);
    if (!r) {
      fallBack("NTFS", r.error());
    } else {
      rd = std::move(*r);
      s.logf("NTFS: cluster %d, %d clusters, %d MFT records", rd->clusterSize, rd->clusters, rd->records);
    }
  } else if (vol::IsExt(named)) {
    auto r = openExt(s.Dev, size);
    if (!r) {
      fallBack(TextOf(named).data(), r.error());
    } else {
      rd = std::move(*r);
      s.logf("%s: block %d, %d blocks", TextOf(rd->kind), rd->clusterSize, rd->clusters);
    }
  } else if (named != vol::FsKind::None) {
    auto r = openFAT(s.Dev, size);
    if (!r) {
      fallBack("FAT", r.error());
    } else {
      rd = std::move(*r);
      s.logf("%s: cluster %d", TextOf(rd->kind), rd->clusterSize);
    }
  } else if (s.Drive.Kind == "volume") {
    s.setProg([](Progress& p) {
      p.Notice = "No file system was recognized on this drive (formatted, damaged or RAW), so it is "
                 "searched by content.";
    });
  }
  size_t told = 0;
  if (rd) tellTroubles(s, *rd->fs, told);
  std::shared_ptr<const vol::Bitmap> bm = rd ? rd->bm : nullptr;
  if (bm) s.maps = {Area{0, size, bm}};
  s.setProg([&](Progress& p) {
    p.FS = rd ? TextOf(rd->kind) : "";
    p.Scanned.push_back({"", 0, size, std::string(TextOf(rd ? rd->kind : named)), bool(rd)});
  });

  const Options& o = s.options();
  if (!o.Recycle.empty()) {
    std::vector<found::File> recycle = o.Recycle;
    for (found::File& f : recycle) f.Finish();
    s.add(std::move(recycle));
  }

  std::vector<found::File> quick;
  if (rd) {
    base::Status st = rd->fs->Scan(
        ctx,
        [&](int64_t done, int64_t total) {
          s.setProg([&](Progress& p) {
            p.Done = done;
            p.Total = total;
          });
        },
        [&](found::File&& f) {
          // Room for all of them once the reader knows, so the list is not
          // moved again and again as it grows.
          if (quick.empty()) quick.reserve(rd->fs->Expected());
          quick.push_back(std::move(f));
        });
    tellTroubles(s, *rd->fs, told);
    if (!st) {
      s.add(std::move(quick));
      return st;
    }
    base::Status t = contentKinds(s, ctx, quick);
    if (t) t = trimPhase(s, ctx, quick);
    if (!t) {
      s.add(std::move(quick));
      return t;
    }
    sortNewestFirst(quick);
  }
  // The deep scan skips the space of the files found so far.
  Spans known = o.Deep ? knownExtents(quick) : Spans{};
  if (rd) s.add(std::move(quick));

  if (o.Restore && o.OpenRestore && o.Exists && rd && rd->kind == vol::FsKind::NTFS) {
    if (base::Status st = restorePoints(s, ctx); !st) return st;
  }
  s.setProg([](Progress& p) { p.QuickEnd = true; });
  if (!o.Deep) return {};

  std::vector<carve::Region> regions;
  carve::Options co;
  int64_t total;
  bool all = !bm;
  if (bm) {
    total = freeRegions(regions, 0, *bm);
    co.Align = bm->ClusterSize;
    co.Base = bm->Base;
  } else {
    regions.push_back({0, size});
    total = size;
    co.Align = 512;
    co.Base = 0;
  }
  return deep(s, ctx, regions, total, co, known, all);
}

}  // namespace scan
