// Reads arbitrary bytes as a jbd2 journal of 1 KiB blocks (the whole input
// is the log) and every copy it keeps, then the same bytes as the
// structures its copies hold: folder blocks, inodes and extent trees.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extfs/dir.h"
#include "extfs/inode.h"
#include "extfs/journal.h"
#include "extfs/map.h"
#include "vol/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kBs = 1024;
  std::vector<uint8_t> bytes(data, data + size);
  base::ByteSpan all(bytes);
  std::vector<extfs::DirEntry> entries;
  (void)extfs::ParseDirBlock(base::Sub(all, 0, kBs), true, 1 << 20, entries);
  (void)extfs::ParseDirBlock(base::Sub(all, 0, kBs), false, 1 << 20, entries);
  extfs::Inode in = extfs::ParseInode(base::Sub(all, 0, 256));
  auto fetch = [&](uint64_t b, const std::function<bool(base::ByteSpan)>& accept) {
    base::ByteSpan s = base::Sub(all, size_t(b % 64) * kBs, kBs);
    if (s.size() < kBs || !accept(s)) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(s.begin(), s.end());
  };
  std::vector<extfs::Run> runs;
  extfs::MapLimits lim{1 << 20, 1 << 16};
  (void)extfs::MapExtents(in, lim, fetch, runs);
  (void)extfs::MapBlocks(in, kBs, lim, fetch, runs);
  (void)extfs::ExtentsOf(runs, kBs, in.size % (1ull << 32));

  vol::MemDevice dev(bytes);
  uint64_t blocks = size / kBs;
  if (blocks == 0) return 0;
  auto j = extfs::Journal::Load(dev, {{0, 0, blocks, false}}, kBs, base::Context{});
  if (!j) return 0;
  for (const auto& [block, list] : j->all())
    for (const extfs::Journal::Copy& c : list) {
      std::vector<uint8_t> copy = j->read(c);
      entries.clear();
      (void)extfs::ParseDirBlock(copy, true, 1 << 20, entries);
    }
  return 0;
}
