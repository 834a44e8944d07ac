// The file systems the program reads, and the boot-sector probes that tell
// them. Each file-system package (ntfs, fatfs) exports one probe; this
// layer sits below them, so the layer that links everything hands the probes
// in once at start-up (scan::UseBootProbes) and every caller — the image
// listing, the partition search, the volume pipeline — asks the same ones.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "vol/device.h"

namespace vol {

enum class FsKind : uint8_t { None, NTFS, FAT12, FAT16, FAT32, ExFAT, Ext2, Ext3, Ext4 };

// "NTFS", "FAT12", "FAT16", "FAT32", "exFAT", "ext2", "ext3", "ext4", or empty for None: the texts
// the drive list, the scan state and the partition names show.
std::string_view TextOf(FsKind k);

inline bool IsFAT(FsKind k) { return k == FsKind::FAT12 || k == FsKind::FAT16 || k == FsKind::FAT32; }
inline bool IsExt(FsKind k) { return k == FsKind::Ext2 || k == FsKind::Ext3 || k == FsKind::Ext4; }

// What a boot sector names. A probe checks the signature fields only, so a
// sector whose geometry is damaged still names its file system and the
// reader can turn to its backup; size is the volume's byte size the sector
// claims, 0 when its geometry gives none; from is the byte offset of the
// sector that named it (0, or the backup copy's).
struct Probed {
  FsKind kind = FsKind::None;
  int64_t size = 0;
  int64_t from = 0;
};

// One family of file systems. Without dev: what the first bytes of a
// volume name (512 for a boot sector, 2048 to reach ext's superblock; shorter
// spans name nothing). With dev (the volume from byte
// 0, size bytes long, whose boot sector named nothing): what the backup
// boot sectors name that the family's reader would open instead.
using BootProbe = Probed (*)(base::ByteSpan boot, ReaderAt* dev, int64_t size);

// Sets the probes, asked in this order (set once before threads start; a
// later call with the same probes changes nothing).
void SetBootProbes(std::span<const BootProbe> probes);

// What the boot sector names by the first probe that knows it; when none
// does and dev is given, what a backup names by the first probe that finds
// one (every primary is asked before any backup, so a stale backup never
// outvotes a sector in place). None when nothing is recognised.
Probed ProbeBoot(base::ByteSpan boot, ReaderAt* dev = nullptr, int64_t size = 0);

// The same over the given probes.
Probed ProbeWith(std::span<const BootProbe> probes, base::ByteSpan boot, ReaderAt* dev, int64_t size);

}  // namespace vol
