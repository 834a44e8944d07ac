/*
 * Decodes a raw inode into Inode fields, including timestamps widened by the extra area and, for
 * inline-data inodes, the "system.data" value from the in-inode extended attributes. ParseInode
 * uses the extra size only while it fits inside raw, and reads each extra time field only when the
 * extra area reaches past it.
 */
#include "extfs/inode.h"

#include <algorithm>

namespace extfs {

namespace {

constexpr uint32_t kXattrMagic = 0xEA020000;

// Seconds as stored (signed 32 bits) widened by an extra field's low bits.
base::Time timeOf(uint32_t sec, uint32_t extra, bool haveExtra) {
  // The stored seconds are signed, so times before 1970 come through. The extra's low two bits add
  // multiples of 2^32 seconds: for example, sec 0xFFFFFFFF with extra 1 gives -1 + 2^32 =
  // 4294967295.
  int64_t s = int32_t(sec);
  int64_t ns = 0;
  if (haveExtra) {
    s += int64_t(extra & 3) << 32;
    ns = std::min<int64_t>(extra >> 2, 999999999);
  }
  // An all-zero stamp is treated as unset.
  if (s == 0 && ns == 0) return base::Time::Zero();
  return base::Time::FromUnix(s, ns);
}

// The value of "system.data" among the in-inode attributes, if present.
// Entry: name_len u8, name_index u8 (7 = system), value_offs u16 (from the
// first entry), value_inum u32, value_size u32, hash u32, name.
std::vector<uint8_t> inlineAttr(base::ByteSpan raw, size_t start) {
  // Any mismatch gives an empty vector, not an error.
  if (start + 4 > raw.size() || base::U32le(raw, start) != kXattrMagic) return {};
  base::ByteSpan area = base::Sub(raw, start + 4, raw.size());
  for (size_t off = 0; off + 16 <= area.size();) {
    uint8_t nameLen = area[off];
    // An all-zero first word ends the entry list.
    if (nameLen == 0 && base::U32le(area, off) == 0) break;
    uint8_t index = area[off + 1];
    uint16_t valOff = base::U16le(area, off + 2);
    uint32_t valSize = base::U32le(area, off + 8);
    if (index == 7 && nameLen == 4 && base::HasAt(area, off + 16, "data")) {
      // valOff counts from the first entry, which is the start of area.
      if (!base::InBounds(area, valOff, valSize)) return {};
      base::ByteSpan v = area.subspan(valOff, valSize);
      return {v.begin(), v.end()};
    }
    // Each entry takes 16 bytes plus its name, rounded up to 4; the 4-byte name "data" makes 20.
    off += (16 + nameLen + 3) & ~size_t(3);
  }
  return {};
}

}  // namespace

bool Inode::hasMap() const {
  if (inlineData()) return size > 0;
  // An extent root needs the magic 0xF30A and at least one entry.
  if (extents()) return base::U16le(block, 0) == 0xF30A && base::U16le(block, 2) > 0;
  return std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; });
}

Inode ParseInode(base::ByteSpan raw) {
  Inode in;
  // An all-zero inode returns with every other field left at its default.
  in.blank = std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0; });
  if (in.blank) return in;
  in.mode = base::U16le(raw, 0x00);
  in.size = base::U32le(raw, 0x04) | uint64_t(base::U32le(raw, 0x6C)) << 32;
  in.dtime = base::U32le(raw, 0x14);
  in.links = base::U16le(raw, 0x1A);
  in.flags = base::U32le(raw, 0x20);
  base::ByteSpan blk = base::Sub(raw, 0x28, 60);
  std::copy(blk.begin(), blk.end(), in.block.begin());
  in.generation = base::U32le(raw, 0x64);
  size_t extra = raw.size() > 128 ? base::U16le(raw, 0x80) : 0;
  // An extra size reaching past raw is ignored, so none of the extra times are read.
  if (128 + extra > raw.size()) extra = 0;
  auto has = [&](size_t end) { return extra > 0 && 128 + extra >= end; };
  in.ctime = timeOf(base::U32le(raw, 0x0C), base::U32le(raw, 0x84), has(0x88));
  in.mtime = timeOf(base::U32le(raw, 0x10), base::U32le(raw, 0x88), has(0x8C));
  in.atime = timeOf(base::U32le(raw, 0x08), base::U32le(raw, 0x8C), has(0x90));
  // The creation time is read only when the extra area covers its seconds field at 0x90–0x93.
  if (has(0x94)) in.crtime = timeOf(base::U32le(raw, 0x90), base::U32le(raw, 0x94), has(0x98));
  if (in.inlineData() && raw.size() > 128) in.inlineMore = inlineAttr(raw, 128 + extra);
  return in;
}

}  // namespace extfs
