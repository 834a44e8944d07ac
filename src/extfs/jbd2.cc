/*
 * Decodes the big-endian jbd2 journal blocks: headers, the superblock, descriptor tags, revoke
 * records and commit times. It also checks a block copy against its tag's checksum.
 * ParseJournalSuper checks the block size and the log's bounds. Its feature bits then set the tag
 * size, the tail size and the record width used by the other parsers.
 */
#include "extfs/jbd2.h"

#include "base/format.h"
#include "extfs/crc32c.h"

namespace extfs {

namespace {

constexpr uint32_t kFlagSameUuid = 2;
constexpr uint32_t kFlagLast = 8;

}  // namespace

size_t JournalSuper::tagBytes() const {
  // For example, v2 without 64-bit gives 12 + 2 - 4 = 10 bytes; with neither feature a tag is 8
  // bytes.
  if (csumV3()) return 16;
  size_t sz = 12;
  if (csumV2()) sz += 2;
  return is64() ? sz : sz - 4;
}

Header ParseHeader(base::ByteSpan b) {
  if (base::U32be(b, 0) != kJournalMagic) return {};
  return {base::U32be(b, 4), base::U32be(b, 8)};
}

base::Result<JournalSuper> ParseJournalSuper(base::ByteSpan b, uint32_t fsBlockSize) {
  Header h = ParseHeader(b);
  // Only superblock types v1 and v2 are taken; v1 leaves the features and UUID at zero.
  if (h.type != kSuperV1 && h.type != kSuperV2)
    return base::Error("the journal's superblock is missing", base::ErrKind::NotFormat);
  JournalSuper js;
  js.blockSize = base::U32be(b, 0x0C);
  js.maxLen = base::U32be(b, 0x10);
  js.first = base::U32be(b, 0x14);
  js.sequence = base::U32be(b, 0x18);
  js.start = base::U32be(b, 0x1C);
  if (h.type == kSuperV2) {
    js.compat = base::U32be(b, 0x24);
    js.incompat = base::U32be(b, 0x28);
    base::ByteSpan u = base::Sub(b, 0x30, 16);
    std::copy(u.begin(), u.end(), js.uuid);
  }
  if (js.blockSize != fsBlockSize)
    return base::Error(base::Sprintf("the journal's block size %d is not the volume's", js.blockSize), base::ErrKind::Damaged);
  // first must lie inside the journal; start 0 means a clean log, and any other start must lie in
  // [first, maxLen).
  if (js.first == 0 || js.first >= js.maxLen || (js.start != 0 && (js.start < js.first || js.start >= js.maxLen)))
    return base::Error(base::Sprintf("the journal's bounds (%d, %d) do not hold", js.first, js.maxLen), base::ErrKind::Damaged);
  return js;
}

std::vector<Tag> ParseTags(base::ByteSpan b, const JournalSuper& js) {
  std::vector<Tag> out;
  const size_t tb = js.tagBytes();
  // Tags stop before the checksum tail, and a block no larger than the tail yields none.
  const size_t end = b.size() > js.tailBytes() ? b.size() - js.tailBytes() : 0;
  size_t off = 12;
  while (off + tb <= end) {
    Tag t;
    t.block = base::U32be(b, off);
    if (js.csumV3()) {
      t.flags = base::U32be(b, off + 4);
      t.checksum = base::U32be(b, off + 12);
      if (js.is64()) t.block |= uint64_t(base::U32be(b, off + 8)) << 32;
    } else {
      t.checksum = base::U16be(b, off + 4);
      t.flags = base::U16be(b, off + 6);
      if (js.is64()) t.block |= uint64_t(base::U32be(b, off + 8)) << 32;
    }
    out.push_back(t);
    off += tb;
    // A 16-byte UUID follows unless same-UUID is set, so it is skipped.
    if (!(t.flags & kFlagSameUuid)) off += 16;
    // Parsing also stops when the next tag would not fit before end.
    if (t.flags & kFlagLast) break;
  }
  return out;
}

std::vector<uint64_t> ParseRevoke(base::ByteSpan b, const JournalSuper& js) {
  std::vector<uint64_t> out;
  // used counts from the block's start, so records begin at 16, after the header and this count.
  // It is capped at the block less its tail, so a bad count cannot read past it.
  size_t used = base::U32be(b, 0x0C);
  size_t rec = js.is64() ? 8 : 4;
  size_t limit = b.size() > js.tailBytes() ? b.size() - js.tailBytes() : 0;
  if (used > limit) used = limit;
  for (size_t off = 16; off + rec <= used; off += rec)
    out.push_back(js.is64() ? base::U64be(b, off) : base::U32be(b, off));
  return out;
}

// The top bit is masked, so the result is never negative.
int64_t CommitTime(base::ByteSpan b) { return int64_t(base::U64be(b, 0x30) & 0x7FFFFFFFFFFFFFFFull); }

bool TagHolds(const JournalSuper& js, const Tag& t, uint32_t sequence, base::ByteSpan copy) {
  if (!js.csumV2() && !js.csumV3()) return true;
  uint8_t seq[4] = {uint8_t(sequence >> 24), uint8_t(sequence >> 16), uint8_t(sequence >> 8), uint8_t(sequence)};
  // Each Crc32c result seeds the next, giving one CRC over the UUID, the big-endian sequence and
  // the copy, in that order.
  uint32_t c = Crc32c(Crc32c(Crc32c(~0u, js.uuid), seq), copy);
  return js.csumV3() ? c == t.checksum : (c & 0xFFFF) == t.checksum;
}

}  // namespace extfs
