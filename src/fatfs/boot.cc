#include "fatfs/boot.h"

#include "fatfs/volume.h"

namespace fatfs {

namespace {

bool PowerOfTwo(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

}  // namespace

int Geometry::entryBits() const {
  if (kind == "FAT12") return 12;
  if (kind == "FAT16") return 16;
  return 32;
}

bool IsExFATBoot(base::ByteSpan boot) { return base::HasAt(boot, 3, "EXFAT   "); }

base::Result<Geometry> openFAT(base::ByteSpan boot) {
  int64_t bps = base::U16le(boot, 11);
  int64_t spc = base::U8(boot, 13);
  int64_t reserved = base::U16le(boot, 14);
  int64_t fats = base::U8(boot, 16);
  int64_t rootEntries = base::U16le(boot, 17);
  int64_t total = base::U16le(boot, 19);
  if (total == 0) total = base::U32le(boot, 32);
  int64_t fatSectors16 = base::U16le(boot, 22);
  int64_t fatSectors = fatSectors16 != 0 ? fatSectors16 : base::U32le(boot, 36);
  if (bps == 0 || spc == 0 || fatSectors == 0 || total == 0 || reserved == 0)
    return base::Error("not a FAT volume");

  int64_t rootSec = reserved + fats * fatSectors;
  int64_t first = rootSec + (rootEntries * 32 + bps - 1) / bps;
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
    g.kind = "FAT32";
  else
    g.kind = g.clusters < 4085 ? "FAT12" : "FAT16";

  if (g.kind == "FAT32") {
    g.rootCluster = base::U32le(boot, 44);
    if (rootEntries != 0 || g.rootCluster < 2) return base::Error("damaged FAT32 boot sector");
  }
  if ((g.clusters + 2) * g.entryBits() / 8 > g.fatBytes + 2)
    return base::Error("the FAT is too small for the volume");
  return g;
}

base::Result<Geometry> openExFAT(base::ByteSpan boot) {
  int sectorShift = base::U8(boot, 108);
  int clusterShift = base::U8(boot, 109);
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
    return base::Error("damaged exFAT boot sector");
  int64_t bps = int64_t(1) << sectorShift;
  Geometry g;
  g.kind = "exFAT";
  g.ClusterSize = bps << clusterShift;
  g.fatStart = int64_t(base::U32le(boot, 80)) * bps;
  g.fatBytes = int64_t(base::U32le(boot, 84)) * bps;
  g.dataStart = int64_t(base::U32le(boot, 88)) * bps;
  g.clusters = base::U32le(boot, 92);
  g.rootCluster = base::U32le(boot, 96);
  g.sectorSize = bps;
  g.fatCopies = base::U8(boot, 110) == 2 ? 2 : 1;
  if (g.clusters == 0 || g.rootCluster < 2 || g.fatBytes < (g.clusters + 2) * 4)
    return base::Error("damaged exFAT boot sector");
  return g;
}

std::string Kind(base::ByteSpan boot) {
  if (boot.size() < 512) return "";
  if (IsExFATBoot(boot)) return "exFAT";
  if (boot[510] != 0x55 || boot[511] != 0xAA) return "";
  if (boot[0] != 0xEB && boot[0] != 0xE9) return "";
  uint32_t bps = base::U16le(boot, 11);
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return "";
  if (!PowerOfTwo(base::U8(boot, 13)) || base::U8(boot, 16) == 0) return "";
  auto g = openFAT(boot);
  return g ? g->kind : "";
}

}  // namespace fatfs
