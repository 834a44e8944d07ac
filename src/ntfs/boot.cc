/*
 * Recognizes NTFS boot sectors and checks their geometry. ProbeSector uses only the primary
 * sector's signature and size fields. Probe, given a device, tries each possible backup offset at
 * the device's end and accepts a backup only when parseBoot accepts it and the size it claims
 * equals the device's. parseBoot turns the raw fields into a Boot, clamping cluster counts to keep
 * byte offsets within int64 and to the device when its size is known.
 */
#include "ntfs/boot.h"

#include <limits>

namespace ntfs {

namespace {
constexpr int64_t kMaxClusterSize = 2 * 1024 * 1024;
constexpr int64_t kMinRecordSize = 512;
constexpr int64_t kMaxRecordSize = 65536;

base::Error Damaged() { return base::Error("the NTFS boot sector is damaged"); }

// Sectors per cluster from byte 13; 0 for values that mean damage.
int64_t SectorsPerCluster(uint8_t v) {
  if (v >= 1 && v <= 128) return v;
  // For example, 246 gives 2^10 = 1024 sectors per cluster.
  if (v >= 244) return int64_t(1) << (256 - v);
  return 0;
}

bool Detect(base::ByteSpan boot) { return base::HasAt(boot, 3, "NTFS    "); }

bool ValidSectorSize(int64_t bps) { return bps >= 256 && bps <= 4096 && (bps & (bps - 1)) == 0; }
}  // namespace

std::vector<int64_t> backupOffsets(int64_t size) {
  std::vector<int64_t> out;
  for (int64_t sector : {512, 4096})
    if (size >= 2 * sector && size % sector == 0) out.push_back(size - sector);
  return out;
}

vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t size) {
  if (!dev) return ProbeSector(boot);
  for (int64_t at : backupOffsets(size)) {
    std::vector<uint8_t> backup(512);
    if (vol::ReadFull(*dev, backup, at) || !parseBoot(backup, size)) continue;
    // The volume must end where the device does: the last partition of a
    // disk also keeps its backup in the disk's last sector.
    vol::Probed p = ProbeSector(backup);
    if (p.kind != vol::FsKind::None && p.size == size) return {p.kind, p.size, at};
  }
  return {};
}

vol::Probed ProbeSector(base::ByteSpan boot) {
  if (boot.size() < 512 || !Detect(boot) || base::U16le(boot, 510) != 0xAA55) return {};
  vol::Probed p{vol::FsKind::NTFS, 0};
  int64_t bps = base::U16le(boot, 11);
  uint64_t total = base::U64le(boot, 40);
  // The bound keeps bps * (total + 1) within int64; for example, bps 512 and total 1023 give
  // 524288 bytes.
  if (ValidSectorSize(bps) && total > 0 && total < uint64_t(std::numeric_limits<int64_t>::max() / bps))
    p.size = bps * int64_t(total + 1);
  return p;
}

base::Result<Boot> parseBoot(base::ByteSpan boot, int64_t size) {
  if (!Detect(boot)) return base::Error("not an NTFS volume");
  uint8_t spcByte = base::U8(boot, 13);
  if (spcByte >= 129 && spcByte <= 243) return Damaged();
  int64_t spc = SectorsPerCluster(spcByte);
  int64_t bps = base::U16le(boot, 11);
  if (!ValidSectorSize(bps) || spc == 0) return Damaged();
  Boot b;
  b.clusterSize = bps * spc;
  if (b.clusterSize > kMaxClusterSize) return Damaged();

  // The field counts sectors, so dividing by spc gives whole clusters.
  b.totalClusters = int64_t(base::U64le(boot, 40)) / spc;
  // Keep every cluster's byte offset representable.
  int64_t maxClusters = std::numeric_limits<int64_t>::max() / b.clusterSize;
  if (b.totalClusters > maxClusters) b.totalClusters = maxClusters;
  b.claimedClusters = b.totalClusters;
  // A claim up to one cluster past the device is kept. For example, size 1 MiB with 4096-byte
  // clusters allows 257, while a claim of 300 drops to 256.
  if (size > 0 && b.totalClusters > size / b.clusterSize + 1) b.totalClusters = size / b.clusterSize;

  int8_t c = int8_t(base::U8(boot, 64));
  // A negative byte is a power-of-two byte size: -10 gives 1024, and shifts of 64 or more give 0,
  // which the range check rejects.
  if (c < 0)
    b.recordSize = -int(c) >= 64 ? 0 : int64_t(1) << -int(c);
  else
    b.recordSize = int64_t(c) * b.clusterSize;
  if (b.recordSize < kMinRecordSize || b.recordSize > kMaxRecordSize)
    return base::Error("the NTFS boot sector gives an unusual record size");

  b.mftCluster = int64_t(base::U64le(boot, 48));
  // This is compared against the clamped count, so an MFT lying past the end of a cut-short image
  // fails here.
  if (b.mftCluster <= 0 || b.mftCluster >= b.totalClusters)
    return base::Error("the NTFS boot sector points outside the volume");
  b.mirrCluster = int64_t(base::U64le(boot, 56));
  return b;
}

}  // namespace ntfs
