#include "scan/probes.h"

#include "extfs/super.h"
#include "fatfs/boot.h"
#include "ntfs/boot.h"

namespace scan {

namespace {

// NTFS first: its boot sector carries a FAT-like jump and signature. ext
// looks at its superblock at byte 1024, past the boot sector.
constexpr vol::BootProbe kProbes[] = {ntfs::Probe, fatfs::Probe, extfs::Probe};

}  // namespace

void UseBootProbes() { vol::SetBootProbes(kProbes); }

vol::Probed probeBoot(base::ByteSpan boot, vol::ReaderAt* dev, int64_t size) {
  return vol::ProbeWith(kProbes, boot, dev, size);
}

}  // namespace scan
