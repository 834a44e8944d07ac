// The file allocation table: entries read through a small block cache,
// cluster chains, cluster reads and the bitmap built from the FAT.
#include <algorithm>
#include <unordered_set>

#include "fatfs/volume.h"

namespace fatfs {

namespace {

constexpr int64_t kBlock = 65536;
// The extra bytes let an entry that straddles the end of a block be read whole.
constexpr int64_t kBlockSlack = 4;
constexpr size_t kMaxCachedBlocks = 512;

}  // namespace

int64_t Volume::dirClusters() const {
  int64_t limit = geo_.kind == "exFAT" ? int64_t(256) << 20 : int64_t(2) << 20;
  return std::max<int64_t>(1, limit / ClusterSize);
}

bool Volume::eoc(int64_t x) const {
  if (geo_.kind == "FAT12") return x > 0xFF7;
  if (geo_.kind == "FAT16") return x > 0xFFF7;
  if (geo_.kind == "exFAT") return x > 0xFFFFFFF7;
  return x > 0x0FFFFFF7;
}

namespace {

int64_t EntryPos(const Geometry& g, int64_t c) {
  switch (g.entryBits()) {
    case 12: return c * 3 / 2;
    case 16: return c * 2;
    default: return c * 4;
  }
}

}  // namespace

const std::vector<uint8_t>* Volume::fatBlock(int64_t block) {
  auto it = fatCache_.find(block);
  if (it != fatCache_.end()) return &it->second;
  int64_t start = block * kBlock;
  int64_t n = std::min(geo_.fatBytes - start, kBlock + kBlockSlack);
  if (n <= 0) return nullptr;
  if (fatCache_.size() > kMaxCachedBlocks) fatCache_.clear();
  std::vector<uint8_t> buf(size_t(n), 0);
  base::ReadResult r = dev_->ReadAt(buf, geo_.fatStart + start);
  // An unreadable block stays uncached, so its entries read as -1 (used).
  if (r.n < buf.size() && r.err && !base::IsEof(r.err)) return nullptr;
  if (r.n == 0) return nullptr;
  return &fatCache_.emplace(block, std::move(buf)).first->second;
}

int64_t Volume::entryIn(const std::vector<uint8_t>* block, int64_t c) const {
  if (!block) return -1;
  int64_t pos = EntryPos(geo_, c) % kBlock;
  base::ByteSpan b(*block);
  int bits = geo_.entryBits();
  if (!base::InBounds(b, size_t(pos), bits == 32 ? 4 : 2)) return -1;
  switch (bits) {
    case 12: {
      uint16_t v = base::U16le(b, size_t(pos));
      return c % 2 ? v >> 4 : v & 0xFFF;
    }
    case 16: return base::U16le(b, size_t(pos));
    default: {
      uint32_t v = base::U32le(b, size_t(pos));
      return geo_.kind == "exFAT" ? int64_t(v) : int64_t(v & 0x0FFFFFFF);
    }
  }
}

int64_t Volume::fat(int64_t c) {
  if (c < 0 || c > geo_.clusters + 1) return -1;
  return entryIn(fatBlock(EntryPos(geo_, c) / kBlock), c);
}

std::vector<int64_t> Volume::chain(int64_t c, int64_t max) {
  std::vector<int64_t> out;
  // Ascending chains cannot loop; the set is built only once a chain steps
  // back, which is rare.
  std::unordered_set<int64_t> seen;
  bool ascending = true;
  int64_t badMark = geo_.kind == "FAT12" ? 0xFF7 : geo_.kind == "FAT16" ? 0xFFF7 : 0x0FFFFFF7;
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

std::vector<uint8_t> Volume::readClusters(std::span<const int64_t> list) {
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
        if (rs.n < cs && rs.err && !base::IsEof(rs.err)) std::fill(slot.begin(), slot.end(), 0);
      }
    }
    i = j;
  }
  return out;
}

int64_t Volume::deviceClusters() const {
  int64_t room = dev_->Size() - geo_.dataStart;
  if (room <= 0) return 0;
  return std::min(geo_.clusters, (room + ClusterSize - 1) / ClusterSize);
}

base::Status Volume::fatBitmap() {
  int64_t n = deviceClusters();
  Bitmap = vol::Bitmap{};
  Bitmap.Bits.assign(size_t((n + 7) / 8), 0);
  Bitmap.First = 2;
  Bitmap.Clusters = n;
  Bitmap.ClusterSize = ClusterSize;
  Bitmap.Base = geo_.dataStart;
  int64_t curBlock = -1;
  const std::vector<uint8_t>* block = nullptr;
  for (int64_t c = 2; c < n + 2; c++) {
    int64_t b = EntryPos(geo_, c) / kBlock;
    if (b != curBlock) {
      block = fatBlock(b);
      curBlock = b;
    }
    // Unreadable entries (-1) count as used.
    if (entryIn(block, c) != 0) Bitmap.Bits[size_t((c - 2) / 8)] |= uint8_t(1 << ((c - 2) % 8));
  }
  return {};
}

}  // namespace fatfs
