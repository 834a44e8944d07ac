/*
 * Keeps a process-wide list of boot-sector probes and runs them. SetBootProbes installs up to
 * kMaxProbes of them, and ProbeBoot passes the installed ones to ProbeWith, which returns the
 * first answer that is not None.
 */
#include "vol/boot_probe.h"

#include <algorithm>
#include <atomic>

namespace vol {

namespace {

constexpr size_t kMaxProbes = 4;

// Fixed slots written before any reader runs; the count is published last.
BootProbe gProbes[kMaxProbes];
std::atomic<size_t> gCount{0};

}  // namespace

std::string_view TextOf(FsKind k) {
  switch (k) {
    case FsKind::NTFS: return "NTFS";
    case FsKind::FAT12: return "FAT12";
    case FsKind::FAT16: return "FAT16";
    case FsKind::FAT32: return "FAT32";
    case FsKind::ExFAT: return "exFAT";
    case FsKind::Ext2: return "ext2";
    case FsKind::Ext3: return "ext3";
    case FsKind::Ext4: return "ext4";
    case FsKind::None: break;
  }
  return "";
}

void SetBootProbes(std::span<const BootProbe> probes) {
  size_t n = std::min(probes.size(), kMaxProbes);
  // Installing the same list again returns early and leaves the slots untouched.
  bool same = gCount.load(std::memory_order_acquire) == n;
  for (size_t i = 0; same && i < n; i++) same = gProbes[i] == probes[i];
  if (same) return;
  // The count stays at zero while the slots are rewritten and is published only after them.
  gCount.store(0, std::memory_order_release);
  for (size_t i = 0; i < n; i++) gProbes[i] = probes[i];
  gCount.store(n, std::memory_order_release);
}

Probed ProbeWith(std::span<const BootProbe> probes, base::ByteSpan boot, ReaderAt* dev, int64_t size) {
  // The first pass gives each probe only the boot bytes; the device is offered in a second pass
  // only when none matched.
  for (BootProbe probe : probes)
    if (Probed p = probe(boot, nullptr, 0); p.kind != FsKind::None) return p;
  if (dev)
    for (BootProbe probe : probes)
      if (Probed p = probe(boot, dev, size); p.kind != FsKind::None) return p;
  return {};
}

Probed ProbeBoot(base::ByteSpan boot, ReaderAt* dev, int64_t size) {
  return ProbeWith(std::span(gProbes, gCount.load(std::memory_order_acquire)), boot, dev, size);
}

}  // namespace vol
