// The NTFS boot sector (the first 512 bytes of the volume). Only these
// fields are read:
//   offset  width  field                         rule
//   3       8      OEM identifier                "NTFS    "
//   11      2      bytes per sector              256..4096, a power of two
//   13      1      sectors per cluster           1..128 literal; 244..255 mean
//                                                2^(256-v); others are damage
//   40      8      total sectors (signed)
//   48      8      first cluster of the MFT      inside the volume
//   56      8      first cluster of $MFTMirr     (copy of the first records)
//   64      1      clusters per MFT record       negative c: 2^-c bytes
//   510     2      end signature                 0x55 0xAA (checked by the probe only)
// Reference: the Linux-NTFS project's NTFS documentation ("$Boot").
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "vol/boot_probe.h"

namespace ntfs {

// The sector rule: "NTFS" and four blanks at 3 with the 0x55 0xAA end
// signature name NTFS; the size is bytes per sector (a power of two,
// 256..4096) times the total sectors plus one (the backup boot sector
// follows the volume), or 0 when those fields are implausible.
vol::Probed ProbeSector(base::ByteSpan boot);

// The NTFS probe (vol::BootProbe): the sector rule, or with dev the backup
// boot sector at the volume's end that Volume::Open would use (its geometry
// must hold, and the size it claims must be the device's).
vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t size);

// Where the backup boot sector may lie in a volume of size bytes: its last
// sector, of 512 or 4096 bytes.
std::vector<int64_t> backupOffsets(int64_t size);

struct Boot {
  int64_t clusterSize = 0;
  int64_t recordSize = 0;
  int64_t totalClusters = 0;  // clamped to the device when its size is known
  int64_t claimedClusters = 0;  // as the boot sector gives them (an image may be cut short)
  int64_t mftCluster = 0;
  int64_t mirrCluster = 0;  // as stored; checked when it is used
};

// Checks the boot sector's geometry; size is the volume's byte size (0 or
// less: unknown). Fails with the texts the user sees in the scan notice.
base::Result<Boot> parseBoot(base::ByteSpan boot, int64_t size);

}  // namespace ntfs
