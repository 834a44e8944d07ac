#include "fatfs/volume.h"

#include <algorithm>

#include "base/format.h"
#include "fatfs/walker.h"

namespace fatfs {

Volume::Volume(vol::DevicePtr dev, Geometry g) : dev_(std::move(dev)), geo_(std::move(g)) {
  ClusterSize = geo_.ClusterSize;
}

namespace {

constexpr size_t kBoot = 512;

// The exFAT boot checksum over the first 11 sectors of a boot region,
// leaving out the volume flags (106, 107) and the percent in use (112).
uint32_t exfatChecksum(base::ByteSpan region) {
  uint32_t sum = 0;
  for (size_t i = 0; i < region.size(); i++) {
    if (i == 106 || i == 107 || i == 112) continue;
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  return sum;
}

// A backup exFAT boot region at sector 12 of the sector size it names,
// taken only when its checksum sector holds the checksum of the rest.
bool exfatBackupHolds(vol::ReaderAt& dev, base::ByteSpan boot, int64_t at) {
  int shift = base::U8(boot, 108);
  if (shift < 9 || shift > 12 || at != (int64_t(12) << shift)) return false;
  size_t ss = size_t(1) << shift;
  std::vector<uint8_t> region(12 * ss);
  if (vol::ReadFull(dev, region, at)) return false;
  uint32_t sum = exfatChecksum(base::ByteSpan(region).first(11 * ss));
  for (size_t i = 11 * ss; i < 12 * ss; i += 4)
    if (base::U32le(region, i) != sum) return false;
  return true;
}

// Where a backup boot sector may lie: FAT32's sector named at offset 50
// of the primary (when that is readable) or sector 6, and exFAT's backup
// region at sector 12, for every sector size.
std::vector<int64_t> backupOffsets(base::ByteSpan primary) {
  std::vector<int64_t> out;
  uint32_t bps = base::U16le(primary, 11);
  uint32_t named = base::U16le(primary, 50);
  if ((bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && named >= 1 && named < 32)
    out.push_back(int64_t(named) * bps);
  for (int64_t ss : {512, 1024, 2048, 4096}) {
    out.push_back(6 * ss);
    out.push_back(12 * ss);
  }
  return out;
}

// The backup boot sectors the reader may turn to, in the order it tries
// them, with the kind each names; fn returns true to stop.
template <class Fn>
void eachBackup(vol::ReaderAt& dev, base::ByteSpan primary, Fn fn) {
  std::set<int64_t> tried;
  for (int64_t at : backupOffsets(primary)) {
    if (!tried.insert(at).second) continue;
    std::vector<uint8_t> backup(kBoot);
    if (vol::ReadFull(dev, backup, at) || std::equal(backup.begin(), backup.end(), primary.begin(), primary.end()))
      continue;
    vol::Probed p = ProbeSector(backup);
    if (p.kind == vol::FsKind::ExFAT) {
      if (!exfatBackupHolds(dev, backup, at)) continue;
    } else if (p.kind != vol::FsKind::FAT32 || at % base::U16le(backup, 11) != 0) {
      continue;  // only FAT32 keeps a backup boot sector
    }
    p.from = at;
    if (fn(p, base::ByteSpan(backup))) return;
  }
}

// Whether the FATs lie where the boot sector places them: a copy starts
// with the media entry (a first byte of 0xF0 or more, then 0xFF). A copy
// that cannot be read tells nothing. One of the first two copies must hold;
// copies past the second (no formatter makes them unasked, and a damaged
// count claims them) must all hold.
bool fatsWhereNamed(vol::ReaderAt& dev, const Geometry& g) {
  bool anyRead = false, firstTwo = false;
  for (int64_t copy = 0; copy < g.fatCopies; copy++) {
    std::vector<uint8_t> head(size_t(g.sectorSize));
    base::ReadResult r = dev.ReadAt(head, g.fatStart + copy * g.fatBytes);
    if (r.n < 2) continue;
    bool holds = head[0] >= 0xF0 && head[1] == 0xFF;
    if (copy >= 2 && !holds) return false;
    anyRead = anyRead || copy < 2;
    firstTwo = firstTwo || (copy < 2 && holds);
  }
  return firstTwo || !anyRead;
}

}  // namespace

vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t /*size*/) {
  if (!dev || boot.size() < kBoot) return ProbeSector(boot);
  vol::Probed found;
  eachBackup(*dev, boot.first(kBoot), [&](const vol::Probed& p, base::ByteSpan) {
    found = p;
    return true;
  });
  return found;
}

base::Result<std::unique_ptr<Volume>> Volume::Open(vol::DevicePtr dev, int64_t /*size*/) {
  std::vector<uint8_t> boot(kBoot);
  base::Error first;
  if (base::Error e = vol::ReadFull(*dev, boot, 0)) {
    first = base::Error::Wrap("the boot sector could not be read", e);
  } else {
    auto v = openWith(dev, boot);
    if (v) return v;
    first = v.error();
  }
  std::unique_ptr<Volume> opened;
  eachBackup(*dev, boot, [&](const vol::Probed& p, base::ByteSpan backup) {
    auto v = openWith(dev, backup);
    if (!v) return false;
    opened = std::move(*v);
    opened->troubles_.push_back(
        {base::Sprintf("%s: %v; the backup boot sector at byte %d was used", TextOf(p.kind), first, p.from),
         "The boot sector of this drive is damaged, so its backup copy was used."});
    return true;
  });
  if (opened) return opened;
  return first;  // no backup helped: the primary's failure is the one to tell
}

base::Result<std::unique_ptr<Volume>> Volume::openWith(vol::DevicePtr dev, base::ByteSpan boot) {
  Geometry g;
  vol::FsKind kind = ProbeSector(boot).kind;
  if (kind == vol::FsKind::ExFAT) {
    TRY_ASSIGN(g, openExFAT(boot));
  } else {
    if (kind == vol::FsKind::None) return base::Error("not a FAT volume");
    TRY_ASSIGN(g, openFAT(boot));
    if (!fatsWhereNamed(*dev, g)) return base::Error("damaged FAT boot sector");
  }
  std::unique_ptr<Volume> v(new Volume(std::move(dev), std::move(g)));
  if (v->geo_.kind == vol::FsKind::ExFAT) {
    v->exfatBitmap();
  } else {
    TRY(v->fatBitmap());
  }
  return v;
}

base::Error Walker::tick() {
  dirs++;
  if (progress && dirs % 16 == 0) progress(dirs, 0);
  return base::Check(ctx);
}

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn& progress,
                          const found::AddFn& add) {
  Walker w{*this, ctx, progress, {}, 0, {}, nullptr, {}, {}, {}};
  base::Status st;
  if (geo_.kind == vol::FsKind::ExFAT) {
    st = exfatDir(w, chain(geo_.rootCluster, dirClusters()), "", false, 0);
  } else if (geo_.kind == vol::FsKind::FAT32) {
    st = fatDir(w, readClusters(chain(geo_.rootCluster, dirClusters())), "", false, 0);
  } else {
    std::vector<uint8_t> root(size_t(geo_.rootBytes));
    if (root.empty()) {
      st = w.tick();  // a root folder without entries
    } else if (base::Error e = vol::ReadFull(*dev_, root, geo_.rootStart)) {
      return base::Error::Wrap("the root folder could not be read", e);
    } else {
      st = fatDir(w, std::move(root), "", false, 0);
    }
  }
  if (st) st = lostFolders(w);
  // The files come now that every deleted file's first cluster is known
  // (or as many as were found when the scan was cancelled).
  std::sort(w.claims.begin(), w.claims.end());
  for (Walker::Pending& p : w.pending) {
    if (p.first > 0) settleRun(p.f, p.first, &w.claims);  // placed contiguous by the walk
    p.f.Finish();
    add(std::move(p.f));
  }
  return st;
}

std::vector<uint8_t> Volume::readSpan(int64_t off, size_t n) {
  std::vector<uint8_t> out(n, 0);
  readInto(off, out);
  return out;
}

void Volume::readInto(int64_t off, base::MutableByteSpan buf) {
  base::ReadResult r = dev_->ReadAt(buf, off);
  if (r.n < buf.size()) std::fill(buf.begin() + long(r.n), buf.end(), 0);
}

}  // namespace fatfs
