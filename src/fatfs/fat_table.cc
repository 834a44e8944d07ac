// The file allocation table: entries read through a small block cache,
// cluster chains, cluster reads and the bitmap built from the FAT.
#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "fatfs/volume.h"

namespace fatfs {

namespace {

// The FAT is read and cached in blocks of this many bytes; an entry's block is its byte position
// divided by this, so FAT16 cluster 40000 (byte 80000) lies in block 1.
constexpr int64_t kBlock = 65536;
// The extra bytes let an entry that straddles the end of a block be read whole.
constexpr int64_t kBlockSlack = 4;
// Once the cache holds more than this many blocks it is emptied whole, so it never holds more than
// 513 blocks.
constexpr size_t kMaxCachedBlocks = 512;

}  // namespace

// How many clusters one folder read may span: 256 MiB on exFAT, 2 MiB otherwise, never below one;
// 4096-byte FAT clusters give 512.
int64_t Volume::dirClusters() const {
  int64_t limit = geo_.kind == vol::FsKind::ExFAT ? int64_t(256) << 20 : int64_t(2) << 20;
  return std::max<int64_t>(1, limit / ClusterSize);
}

// Any value above the kind's last usable cluster number ends a chain; the bad-cluster mark sits
// exactly at each limit and is tested separately in chain.
bool Volume::eoc(int64_t x) const {
  if (geo_.kind == vol::FsKind::FAT12) return x > 0xFF7;
  if (geo_.kind == vol::FsKind::FAT16) return x > 0xFFF7;
  if (geo_.kind == vol::FsKind::ExFAT) return x > 0xFFFFFFF7;
  return x > 0x0FFFFFF7;
}

namespace {

// Byte offset of cluster c's entry within one FAT; FAT12 packs two entries into three bytes, so c
// = 5 starts at byte 7.
int64_t EntryPos(const Geometry& g, int64_t c) {
  switch (g.entryBits()) {
    case 12: return c * 3 / 2;
    case 16: return c * 2;
    default: return c * 4;
  }
}

}  // namespace

// Returns the cached block or reads it, or null when the block starts past the FAT or nothing
// could be read from the device. Each block is read with kBlockSlack extra bytes, so a FAT12 entry
// at in-block byte 65535 is read whole.
const Volume::FatBlock* Volume::fatBlock(int64_t block) {
  auto it = fatCache_.find(block);
  if (it != fatCache_.end()) return &it->second;
  int64_t start = block * kBlock;
  int64_t n = std::min(geo_.fatBytes - start, kBlock + kBlockSlack);
  if (n <= 0) return nullptr;
  if (fatCache_.size() > kMaxCachedBlocks) fatCache_.clear();
  FatBlock fb;
  fb.bytes.assign(size_t(n), 0);
  base::ReadResult r = dev_->ReadAt(fb.bytes, geo_.fatStart + start);
  // A real read error repairs the block from other copies; a short read at end of file leaves
  // zeros in the unread tail.
  if (r.n < fb.bytes.size() && r.err && !base::IsEof(r.err))
    patchBlock(fb, start, r.n);
  else if (r.n == 0)
    return nullptr;  // past the end of the device
  return &fatCache_.emplace(block, std::move(fb)).first->second;
}

// Rereads each sector from the one holding the first unread byte, trying FAT copies in order.
// Offsets taken from a later copy go into fromCopy_; sectors no copy gives stay zero, are flagged
// in fb.bad and go into unreadable_.
void Volume::patchBlock(FatBlock& fb, int64_t start, size_t good) {
  const size_t ss = size_t(geo_.sectorSize);
  for (size_t at = good / ss * ss; at < fb.bytes.size(); at += ss) {
    base::MutableByteSpan sector(fb.bytes.data() + at, std::min(ss, fb.bytes.size() - at));
    const int64_t off = start + int64_t(at);  // within one FAT
    bool got = false;
    for (int64_t copy = 0; copy < geo_.fatCopies && !got; copy++) {
      std::fill(sector.begin(), sector.end(), 0);
      base::ReadResult r = dev_->ReadAt(sector, geo_.fatStart + copy * geo_.fatBytes + off);
      // A full sector, no error, or end of file all count as a usable read.
      got = r.n == sector.size() || !r.err || base::IsEof(r.err);
      if (got && copy > 0) fromCopy_.insert(off);
    }
    if (got) continue;
    std::fill(sector.begin(), sector.end(), 0);
    if (fb.bad.empty()) fb.bad.assign((fb.bytes.size() + ss - 1) / ss, false);
    fb.bad[at / ss] = true;
    unreadable_.insert(off);
  }
}

// Decodes entry c from block fb, or returns -1 when the block is missing, the entry runs past its
// bytes, or either of its bytes lies in a bad sector. FAT12 even clusters take the low 12 bits,
// odd ones the high 12: c = 3 reads the word at byte 4 and shifts it right by 4.
int64_t Volume::entryIn(const FatBlock* fb, int64_t c) const {
  if (!fb) return -1;
  int64_t pos = EntryPos(geo_, c) % kBlock;
  base::ByteSpan b(fb->bytes);
  int bits = geo_.entryBits();
  size_t width = bits == 32 ? 4 : 2;
  if (!base::InBounds(b, size_t(pos), width)) return -1;
  if (!fb->bad.empty()) {
    size_t ss = size_t(geo_.sectorSize);
    if (fb->bad[size_t(pos) / ss] || fb->bad[(size_t(pos) + width - 1) / ss]) return -1;
  }
  switch (bits) {
    case 12: {
      uint16_t v = base::U16le(b, size_t(pos));
      return c % 2 ? v >> 4 : v & 0xFFF;
    }
    case 16: return base::U16le(b, size_t(pos));
    default: {
      uint32_t v = base::U32le(b, size_t(pos));
      // Only FAT32 masks off the top four reserved bits; exFAT entries use all 32.
      return geo_.kind == vol::FsKind::ExFAT ? int64_t(v) : int64_t(v & 0x0FFFFFFF);
    }
  }
}

// Clusters outside 0 to clusters+1 have no entry and give -1.
int64_t Volume::fat(int64_t c) {
  if (c < 0 || c > geo_.clusters + 1) return -1;
  return entryIn(fatBlock(EntryPos(geo_, c) / kBlock), c);
}

// Collects at most max clusters from c along the FAT; stops at an invalid cluster, an end or bad
// mark, an unreadable entry (-1 is below 2), or the first repeat.
std::vector<int64_t> Volume::chain(int64_t c, int64_t max) {
  std::vector<int64_t> out;
  // Ascending chains cannot loop; the set is built only once a chain steps
  // back, which is rare.
  std::unordered_set<int64_t> seen;
  bool ascending = true;
  int64_t badMark = geo_.kind == vol::FsKind::FAT12 ? 0xFF7 : geo_.kind == vol::FsKind::FAT16 ? 0xFFF7 : 0x0FFFFFF7;
  while (valid(c) && int64_t(out.size()) < max) {
    if (!out.empty() && c <= out.back() && ascending) {
      ascending = false;
      seen.insert(out.begin(), out.end());
    }
    if (!ascending && !seen.insert(c).second) break;
    out.push_back(c);
    c = fat(c);
    if (c < 2 || eoc(c) || c == badMark || c == 0x0FFFFFF7 || c == 0xFFFFFFF7) break;
  }
  return out;
}

// Returns one ClusterSize slot per kept cluster; trailing clusters past the device end are
// dropped, so the result can be shorter than list. bad is sized to list.size() only once a cluster
// fails.
std::vector<uint8_t> Volume::readClusters(std::span<const int64_t> list, std::vector<bool>* bad) {
  // Clusters past the end of the device would only add zeros; leaving them
  // out keeps a damaged length from costing memory.
  int64_t devSize = dev_->Size();
  size_t keep = list.size();
  while (keep > 0 && clusterOff(list[keep - 1]) >= devSize) keep--;
  size_t cs = size_t(ClusterSize);
  std::vector<uint8_t> out(keep * cs, 0);
  size_t i = 0;
  while (i < keep) {
    // One read per run of consecutive clusters; a failed run is read again
    // cluster by cluster so only the bad ones become zeros.
    size_t j = i + 1;
    while (j < keep && list[j] == list[j - 1] + 1) j++;
    base::MutableByteSpan run(out.data() + i * cs, (j - i) * cs);
    base::ReadResult r = dev_->ReadAt(run, clusterOff(list[i]));
    if (r.n < run.size() && r.err && !base::IsEof(r.err)) {
      for (size_t k = i; k < j; k++) {
        base::MutableByteSpan slot(out.data() + k * cs, cs);
        base::ReadResult rs = dev_->ReadAt(slot, clusterOff(list[k]));
        if (rs.n < cs && rs.err && !base::IsEof(rs.err)) {
          std::fill(slot.begin(), slot.end(), 0);
          if (bad) {
            bad->resize(list.size());
            (*bad)[k] = true;
          }
        }
      }
    }
    i = j;
  }
  return out;
}

// Clusters the device really holds, rounding a partial last one up and capped by the geometry:
// 10000 bytes of room with 4096-byte clusters gives 3.
int64_t Volume::deviceClusters() const {
  int64_t room = dev_->Size() - geo_.dataStart;
  if (room <= 0) return 0;
  return std::min(geo_.clusters, (room + ClusterSize - 1) / ClusterSize);
}

vol::Bitmap Volume::emptyBitmap() const {
  vol::Bitmap b;
  b.Bits.assign(size_t((deviceClusters() + 7) / 8), 0);
  b.First = 2;
  b.Clusters = deviceClusters();
  b.ClusterSize = ClusterSize;
  b.Base = geo_.dataStart;
  return b;
}

// Sets bit c - 2 for every cluster whose entry is not zero, fetching a block only when the entry's
// block index changes.
base::Status Volume::fatBitmap() {
  int64_t n = deviceClusters();
  Bitmap = emptyBitmap();
  int64_t curBlock = -1;
  const FatBlock* block = nullptr;
  unknown_.clear();
  for (int64_t c = 2; c < n + 2; c++) {
    int64_t b = EntryPos(geo_, c) / kBlock;
    if (b != curBlock) {
      block = fatBlock(b);
      curBlock = b;
    }
    // Unreadable entries (-1) count as used; those that no FAT copy could
    // give are also marked unknown, for the rating.
    int64_t e = entryIn(block, c);
    if (e != 0) Bitmap.Bits[size_t((c - 2) / 8)] |= uint8_t(1 << ((c - 2) % 8));
    // Entries lost because the block could not be read at all count as used but are not marked
    // unknown.
    if (e == -1 && block && !block->bad.empty()) markUnknown(c, 1);
  }
  unknownNote_ = "Whether its space was reused is unknown: part of the file allocation table could not be read.";
  return {};
}

// Clamps the range to cluster 2 through the last device cluster; the unknown map is allocated only
// when a first bit is set.
void Volume::markUnknown(int64_t c, int64_t n) {
  int64_t end = std::min(c + n, deviceClusters() + 2);
  for (int64_t x = std::max<int64_t>(c, 2); x < end; x++) {
    if (unknown_.empty()) unknown_.assign(size_t((deviceClusters() + 7) / 8), 0);
    unknown_[size_t((x - 2) / 8)] |= uint8_t(1 << ((x - 2) % 8));
  }
}

// True when any of the n clusters from c is marked unknown; bits past the map are treated as
// known.
bool Volume::unknownIn(int64_t c, int64_t n) const {
  if (unknown_.empty()) return false;
  for (int64_t x = std::max<int64_t>(c - 2, 0); x < c - 2 + n; x++) {
    if (uint64_t(x / 8) >= unknown_.size()) break;
    if ((unknown_[size_t(x / 8)] >> (x % 8)) & 1) return true;
  }
  return false;
}

void Volume::fatTroubles(std::vector<found::Trouble>& out) const {
  if (!fromCopy_.empty())
    out.push_back({base::Sprintf("%s: %d sector(s) of the first FAT unreadable (first at FAT byte %d); "
                                 "read from another copy",
                                 TextOf(geo_.kind), fromCopy_.size(), *fromCopy_.begin()),
                   "Part of the file allocation table could not be read, so its other copy was used."});
  if (!unreadable_.empty())
    out.push_back({base::Sprintf("%s: %d sector(s) of the FAT unreadable in every copy (first at FAT byte %d)",
                                 TextOf(geo_.kind), unreadable_.size(), *unreadable_.begin()),
                   "Part of the file allocation table could not be read, so whether the space of some "
                   "files was reused is unknown."});
}

// Walk troubles come first, then the FAT-copy and unreadable-sector summaries.
std::vector<found::Trouble> Volume::Troubles() const {
  std::vector<found::Trouble> out = troubles_;
  fatTroubles(out);
  return out;
}

}  // namespace fatfs
