/*
 * Decodes ext4 block group descriptors and reads the whole descriptor table from the device.
 * ReadGroups walks the table's blocks through DescriptorBlock, which switches to the meta_bg
 * layout from firstMetaBg on. It cuts each block into descSize slices for ParseGroup and numbers
 * them in order, so each checksum is seeded with the right group.
 */
#include "extfs/groups.h"

#include "extfs/crc32c.h"

namespace extfs {

Group ParseGroup(base::ByteSpan d, const Super& sb, uint32_t g) {
  Group gr;
  // High halves are used only with 64bit and a descriptor of at least 64 bytes; otherwise only the
  // low 32 bits count.
  bool wide = sb.has64() && d.size() >= 64;
  gr.blockBitmap = base::U32le(d, 0x00) | (wide ? uint64_t(base::U32le(d, 0x20)) << 32 : 0);
  gr.inodeBitmap = base::U32le(d, 0x04) | (wide ? uint64_t(base::U32le(d, 0x24)) << 32 : 0);
  gr.inodeTable = base::U32le(d, 0x08) | (wide ? uint64_t(base::U32le(d, 0x28)) << 32 : 0);
  gr.flags = base::U16le(d, 0x12);
  gr.unusedInodes = base::U16le(d, 0x1C) | (wide ? uint32_t(base::U16le(d, 0x32)) << 16 : 0);
  if (sb.metadataCsum()) {
    // The checksum covers the group number in little-endian, the bytes up to 0x1E, two zeros
    // standing in for the stored checksum, then the rest; only its low 16 bits are compared.
    uint8_t le[4] = {uint8_t(g), uint8_t(g >> 8), uint8_t(g >> 16), uint8_t(g >> 24)};
    uint32_t c = Crc32c(sb.csumSeed, le);
    c = Crc32c(c, base::Sub(d, 0, 0x1E));
    uint8_t zero[2] = {0, 0};
    c = Crc32c(c, zero);
    if (d.size() > 0x20) c = Crc32c(c, base::Sub(d, 0x20, d.size() - 0x20));
    gr.csumBad = (c & 0xFFFF) != base::U16le(d, 0x1E);
  }
  return gr;
}

uint64_t DescriptorBlock(const Super& sb, uint64_t i) {
  if (!(sb.incompat & kIncompatMetaBg) || i < sb.firstMetaBg) return sb.firstDataBlock + 1 + i;
  // Example: 4096-byte blocks with 64-byte descriptors hold 64 per block, so table block 3
  // describes groups from 192 and sits at the start of group 192, after that group's superblock
  // copy if it has one.
  uint64_t group = i * (sb.blockSize / sb.descSize);
  uint64_t first = sb.firstDataBlock + group * sb.blocksPerGroup;
  return first + (sb.hasSuper(group) ? 1 : 0);
}

std::vector<Group> ReadGroups(vol::ReaderAt& dev, const Super& sb) {
  const uint64_t n = sb.groups();
  const uint32_t perBlock = sb.blockSize / sb.descSize;
  std::vector<Group> out;
  out.reserve(n);
  std::vector<uint8_t> b(sb.blockSize);
  for (uint64_t i = 0; out.size() < n; i++) {
    std::fill(b.begin(), b.end(), 0);
    uint64_t blk = DescriptorBlock(sb, i);
    // A block past the volume's end or a failed read leaves the zeroed buffer.
    if (blk < sb.blocks) (void)dev.ReadAt(b, int64_t(blk) * sb.blockSize);
    for (uint32_t k = 0; k < perBlock && out.size() < n; k++)
      out.push_back(ParseGroup(base::Sub(b, size_t(k) * sb.descSize, sb.descSize), sb, uint32_t(out.size())));
  }
  return out;
}

}  // namespace extfs
