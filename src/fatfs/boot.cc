/*
 * Reads FAT12/16/32 and exFAT boot sectors into a Geometry of byte offsets and sizes, and provides
 * the quick sector test that names a volume. openFAT and ProbeSector share readBpb and the
 * 4085-cluster rule that separates FAT12 from FAT16. Only openFAT checks the root cluster and the
 * FAT's size against the cluster count. openExFAT checks that the exFAT regions lie in order
 * inside the volume.
 */
#include "fatfs/boot.h"

#include <limits>

#include "fatfs/volume.h"

namespace fatfs {

namespace {

bool PowerOfTwo(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

constexpr int64_t kMaxBytes = std::numeric_limits<int64_t>::max();

// The BIOS parameter block's fields, widened; the 32-bit total and FAT
// sizes stand in where the 16-bit ones are 0.
struct Bpb {
  // Widened to int64_t so products such as fats * fatSectors and sectors times bytes per sector
  // are computed in 64 bits.
  int64_t bps, spc, reserved, fats, rootEntries, total, fatSectors16, fatSectors;
  // The first sector of cluster 2.
  int64_t firstData() const { return reserved + fats * fatSectors + (rootEntries * 32 + bps - 1) / bps; }
};

Bpb readBpb(base::ByteSpan boot) {
  Bpb b{};
  b.bps = base::U16le(boot, 11);
  b.spc = base::U8(boot, 13);
  b.reserved = base::U16le(boot, 14);
  b.fats = base::U8(boot, 16);
  b.rootEntries = base::U16le(boot, 17);
  b.total = base::U16le(boot, 19);
  if (b.total == 0) b.total = base::U32le(boot, 32);
  b.fatSectors16 = base::U16le(boot, 22);
  // The 16-bit FAT size is kept on its own because its being 0 is what later marks FAT32.
  b.fatSectors = b.fatSectors16 != 0 ? b.fatSectors16 : base::U32le(boot, 36);
  return b;
}

}  // namespace

int Geometry::entryBits() const {
  if (kind == vol::FsKind::FAT12) return 12;
  if (kind == vol::FsKind::FAT16) return 16;
  return 32;
}

base::Result<Geometry> openFAT(base::ByteSpan boot) {
  const Bpb b = readBpb(boot);
  const auto [bps, spc, reserved, fats, rootEntries, total, fatSectors16, fatSectors] = b;
  if (bps == 0 || spc == 0 || fatSectors == 0 || total == 0 || reserved == 0)
    return base::Error("not a FAT volume");

  int64_t rootSec = reserved + fats * fatSectors;
  // Example: 32 reserved sectors, 2 FATs of 1000 sectors and 512 root entries in 512-byte sectors
  // put cluster 2 at sector 32 + 2000 + 32 = 2064.
  int64_t first = b.firstData();
  if (total <= first) return base::Error("damaged FAT boot sector");

  Geometry g;
  g.ClusterSize = bps * spc;
  g.clusters = (total - first) / spc;
  g.dataStart = first * bps;
  g.fatStart = reserved * bps;
  g.fatBytes = fatSectors * bps;
  g.rootStart = rootSec * bps;
  g.rootBytes = rootEntries * 32;
  g.sectorSize = bps;
  g.fatCopies = fats;
  // The 16-bit FAT size being 0 is what makes FAT32; otherwise the cluster
  // count decides, with no upper limit for FAT16.
  if (fatSectors16 == 0)
    g.kind = vol::FsKind::FAT32;
  else
    g.kind = g.clusters < 4085 ? vol::FsKind::FAT12 : vol::FsKind::FAT16;

  if (g.kind == vol::FsKind::FAT32) {
    g.rootCluster = base::U32le(boot, 44);
    if (rootEntries != 0 || g.rootCluster < 2 || g.rootCluster > g.clusters + 1)
      return base::Error("damaged FAT32 boot sector");
  }
  // Entries are needed for cluster numbers 0 to clusters + 1: 4000 FAT12 clusters need 4002 * 12 /
  // 8 = 6003 bytes, so fatBytes must be at least 6001.
  if ((g.clusters + 2) * g.entryBits() / 8 > g.fatBytes + 2)
    return base::Error("the FAT is too small for the volume");
  return g;
}

base::Result<Geometry> openExFAT(base::ByteSpan boot) {
  int sectorShift = base::U8(boot, 108);
  int clusterShift = base::U8(boot, 109);
  // The sector shift allows 512 to 4096 bytes per sector, and the combined limit caps a cluster at
  // 2^25 bytes.
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
    return base::Error("damaged exFAT boot sector");
  int64_t bps = int64_t(1) << sectorShift;
  // Every region the reader uses lies inside the volume, in order: boot
  // sector, FATs, cluster heap.
  uint64_t volume = base::U64le(boot, 72);
  uint64_t fatOff = base::U32le(boot, 80), fatLen = base::U32le(boot, 84);
  uint64_t heapOff = base::U32le(boot, 88), count = base::U32le(boot, 92);
  int fats = base::U8(boot, 110);
  // These fields are counted in sectors; count << clusterShift turns clusters into sectors, so the
  // heap's end can be compared with the volume length.
  if (fats < 1 || fats > 2 || fatOff < 1 || fatOff + fatLen * uint64_t(fats) > heapOff ||
      count > 0xFFFFFFF5u || volume > (uint64_t(1) << 52) ||
      heapOff + (count << clusterShift) > volume)
    return base::Error("damaged exFAT boot sector");
  Geometry g;
  g.kind = vol::FsKind::ExFAT;
  g.ClusterSize = bps << clusterShift;
  g.fatStart = int64_t(base::U32le(boot, 80)) * bps;
  g.fatBytes = int64_t(base::U32le(boot, 84)) * bps;
  g.dataStart = int64_t(base::U32le(boot, 88)) * bps;
  g.clusters = base::U32le(boot, 92);
  g.rootCluster = base::U32le(boot, 96);
  g.sectorSize = bps;
  g.fatCopies = fats;
  // The FAT needs 4 bytes per entry for cluster numbers 0 to clusters + 1.
  if (g.clusters == 0 || g.rootCluster < 2 || g.rootCluster > g.clusters + 1 ||
      g.fatBytes < (g.clusters + 2) * 4)
    return base::Error("damaged exFAT boot sector");
  return g;
}

vol::Probed ProbeSector(base::ByteSpan boot) {
  if (boot.size() < 512) return {};
  if (base::HasAt(boot, 3, "EXFAT   ")) {
    int shift = base::U8(boot, 108);
    uint64_t len = base::U64le(boot, 72);
    // The bound on len keeps len << shift within int64_t; an out-of-range field still names exFAT,
    // but with size 0.
    bool sized = shift >= 9 && shift <= 12 && len > 0 && len <= uint64_t(kMaxBytes >> shift);
    return {vol::FsKind::ExFAT, sized ? int64_t(len) << shift : 0};
  }
  if (base::U16le(boot, 510) != 0xAA55 || (boot[0] != 0xEB && boot[0] != 0xE9)) return {};
  const Bpb b = readBpb(boot);
  const auto [bps, spc, reserved, fats, rootEntries, total, fatSectors16, fatSectors] = b;
  if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || !PowerOfTwo(uint32_t(spc)) ||
      reserved == 0 || fats == 0 || total == 0 || fatSectors == 0)
    return {};
  vol::Probed p{vol::FsKind::FAT32, total * bps};
  // A zero 16-bit FAT size returns FAT32 with no further checks; otherwise the data area must
  // start inside the volume.
  if (fatSectors16 == 0) return p;
  int64_t first = b.firstData();
  if (first >= total) return {};
  // Matches openFAT: 4084 data clusters make FAT12, 4085 make FAT16.
  p.kind = (total - first) / spc < 4085 ? vol::FsKind::FAT12 : vol::FsKind::FAT16;
  return p;
}

}  // namespace fatfs
