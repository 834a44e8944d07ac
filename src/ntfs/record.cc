/*
 * Decodes MFT records. fixup must run on the buffer first, and then parseRecord walks the
 * attribute headers, filling each Attr with a resident value view or a decoded run list. The Attr
 * values point into the record buffer, so they are valid only as long as that buffer is.
 */
#include "ntfs/record.h"

#include "base/utf16.h"

namespace ntfs {

namespace {
constexpr size_t kStripe = 512;
constexpr const char kNotRecord[] = "not a file record";
}  // namespace

base::Error errNotRecord() { return base::Error(kNotRecord, base::ErrKind::NotFormat); }

base::Error fixup(base::MutableByteSpan rec) {
  if (rec.size() < 48 || !base::HasAt(rec, 0, "FILE")) return errNotRecord();
  size_t usa = base::U16le(rec, 4);
  size_t count = base::U16le(rec, 6);
  // The array must fit in the record, and the record must span every stripe it guards.
  if (count < 2 || usa < 40 || rec.size() < usa + 2 * count || rec.size() < (count - 1) * kStripe)
    return base::Error("damaged record header", base::ErrKind::Damaged);
  for (size_t i = 1; i < count; i++) {
    // Stripe i ends at i*512; with count 3, the check bytes sit at 510 and 1022.
    size_t end = i * kStripe - 2;
    if (rec[end] != rec[usa] || rec[end + 1] != rec[usa + 1])
      return base::Error("torn record", base::ErrKind::Damaged);
    rec[end] = rec[usa + 2 * i];
    rec[end + 1] = rec[usa + 2 * i + 1];
  }
  return {};
}

Header parseHeader(base::ByteSpan rec) {
  Header h;
  uint16_t flags = base::U16le(rec, 22);
  h.inUse = flags & 0x0001;
  h.dir = flags & 0x0002;
  h.seq = base::U16le(rec, 16);
  // The high 16 bits of a reference hold a sequence number, which the mask drops.
  h.base = int64_t(base::U64le(rec, 32) & uint64_t(kRefMask));
  return h;
}

namespace {

void parseResident(base::ByteSpan a, Attr& at) {
  if (a.size() < 24) return;
  uint64_t len = base::U32le(a, 16);
  uint64_t off = base::U16le(a, 20);
  // Both values are widened to 64 bits, so the sum cannot wrap.
  if (off + len > a.size()) return;
  at.value = a.subspan(size_t(off), size_t(len));
  at.realSize = int64_t(len);
}

void parseNonResident(base::ByteSpan a, Attr& at) {
  if (a.size() < 64) return;
  at.startVCN = int64_t(base::U64le(a, 16));
  at.lastVCN = int64_t(base::U64le(a, 24));
  at.realSize = int64_t(base::U64le(a, 48));
  size_t runOff = base::U16le(a, 32);
  // Each run's vcn continues from this attribute's start VCN.
  if (runOff < a.size()) at.runs = decodeRuns(a.subspan(runOff), at.startVCN);
}

}  // namespace

Header parseRecord(base::ByteSpan rec, std::vector<Attr>& out) {
  out.clear();
  Header h = parseHeader(rec);
  size_t limit = base::U32le(rec, 24);
  if (limit == 0 || limit > rec.size()) limit = rec.size();
  size_t pos = base::U16le(rec, 20);
  // Testing limit >= 16 first keeps limit - 16 from wrapping.
  while (limit >= 16 && pos <= limit - 16) {
    uint32_t typ = base::U32le(rec, pos);
    if (typ == kAttrEnd) break;
    size_t len = base::U32le(rec, pos + 4);
    // Zero, unaligned or overlong lengths would loop forever or read past the record, so the walk
    // ends there.
    if (len < 16 || len % 8 != 0 || len > limit - pos) break;
    base::ByteSpan a = rec.subspan(pos, len);
    Attr& at = out.emplace_back();
    at.typ = typ;
    at.resident = a[8] == 0;
    at.flags = base::U16le(a, 12);
    at.compressed = at.flags & kAttrFlagCompressed;
    at.encrypted = at.flags & kAttrFlagEncrypted;
    size_t nameLen = a[9];
    size_t nameOff = base::U16le(a, 10);
    if (nameLen != 0 && nameOff + 2 * nameLen <= len)
      at.name = base::Utf16(a.subspan(nameOff, 2 * nameLen));
    if (at.resident)
      parseResident(a, at);
    else
      parseNonResident(a, at);
    pos += len;
  }
  return h;
}

}  // namespace ntfs
