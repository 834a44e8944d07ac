#include "scan/partitions.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/format.h"
#include "scan/partitions_grid.h"
#include "scan/probes.h"

namespace scan {

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int kMaxEBRs = 256;
constexpr uint32_t kMaxGPTEntries = 1024;
constexpr int64_t kMaxEmpty = 1024 * kMiB;

int64_t sectorOf(vol::Device& dev) { return std::max<int64_t>(dev.SectorSize(), 512); }

bool hasSignature(base::ByteSpan b) { return base::U8(b, 510) == 0x55 && base::U8(b, 511) == 0xAA; }

// LBA x ss as a byte offset, or -1 when it does not fit.
int64_t bytesOf(uint64_t lba, int64_t ss) {
  if (lba > uint64_t(kMax / ss)) return -1;
  return int64_t(lba) * ss;
}

// Reads n bytes at off; false on any error or short read.
bool readAt(vol::ReaderAt& dev, std::vector<uint8_t>& buf, int64_t off, size_t n) {
  buf.assign(n, 0);
  if (off < 0) return false;
  return !vol::ReadFull(dev, buf, off);
}

bool isExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

void addStart(TableStarts& starts, uint64_t first, uint64_t count, int64_t ss) {
  int64_t off = bytesOf(first, ss), len = bytesOf(count, ss);
  if (off < 0 || len < 0) return;
  starts.emplace(off, len);
}

// Reads one GPT copy whose header is at lba; gives up quietly on anything
// implausible.
void readGPT(vol::Device& dev, int64_t ss, int64_t lba, TableStarts& starts) {
  std::vector<uint8_t> hdr;
  int64_t off = bytesOf(uint64_t(lba), ss);
  if (lba < 0 || off < 0 || !readAt(dev, hdr, off, size_t(ss))) return;
  if (!base::HasAt(hdr, 0, "EFI PART")) return;
  uint64_t entriesLBA = base::U64le(hdr, 72);
  uint32_t count = base::U32le(hdr, 80);
  uint32_t size = base::U32le(hdr, 84);
  if (count < 1 || count > kMaxGPTEntries || size < 128 || size > 1024) return;
  std::vector<uint8_t> arr;
  int64_t arrOff = bytesOf(entriesLBA, ss);
  if (arrOff < 0 || !readAt(dev, arr, arrOff, size_t(count) * size)) return;
  for (uint32_t i = 0; i < count; i++) {
    base::ByteSpan e = base::Sub(arr, size_t(i) * size, size);
    bool used = false;
    for (size_t k = 0; k < 16; k++) used |= base::U8(e, k) != 0;
    uint64_t first = base::U64le(e, 32), last = base::U64le(e, 40);
    if (!used || first == 0 || last < first) continue;
    addStart(starts, first, last - first + 1, ss);
  }
}

}  // namespace

void logical(vol::Device& dev, int64_t ss, int64_t extFirst, TableStarts& starts) {
  std::vector<uint8_t> b;
  int64_t ebr = extFirst;
  for (int n = 0; n < kMaxEBRs; n++) {
    int64_t off = bytesOf(uint64_t(ebr), ss);
    if (off < 0 || !readAt(dev, b, off, size_t(ss)) || !hasSignature(b)) return;
    // Each entry by its type, wherever the tool put it: a link to the next
    // record (relative to the extended partition) or a partition (relative
    // to this record).
    int64_t next = -1;
    for (size_t e = 446; e < 510; e += 16) {
      uint8_t type = base::U8(b, e + 4);
      uint32_t first = base::U32le(b, e + 8), count = base::U32le(b, e + 12);
      if (type == 0 || first == 0) continue;
      if (isExtended(type)) {
        if (next < 0) next = extFirst + int64_t(first);
      } else if (count != 0) {
        addStart(starts, uint64_t(ebr) + first, count, ss);
      }
    }
    if (next <= ebr) return;  // no link, or one that does not move forward and could loop
    ebr = next;
  }
}

TableStarts tableStarts(vol::Device& dev) {
  TableStarts starts;
  int64_t ss = sectorOf(dev);
  std::vector<uint8_t> mbr;
  if (!readAt(dev, mbr, 0, size_t(ss)) || !hasSignature(mbr)) return starts;
  bool gpt = false;
  for (int i = 0; i < 4; i++) {
    size_t e = 446 + 16 * size_t(i);
    uint8_t type = base::U8(mbr, e + 4);
    uint32_t first = base::U32le(mbr, e + 8), count = base::U32le(mbr, e + 12);
    if (type == 0) continue;
    if (isExtended(type)) {
      logical(dev, ss, first, starts);
    } else if (type == 0xEE) {
      gpt = true;
    } else if (first != 0 && count != 0) {
      addStart(starts, first, count, ss);
    }
  }
  if (gpt) {
    readGPT(dev, ss, 1, starts);
    readGPT(dev, ss, dev.Size() / ss - 1, starts);
  }
  return starts;
}

namespace {

// The bytes a boot probe needs at off: 2 KiB reach ext's superblock; a boot
// sector at the very end of the device has only 512.
bool readBootArea(vol::ReaderAt& dev, std::vector<uint8_t>& b, int64_t off) {
  return readAt(dev, b, off, 2048) || readAt(dev, b, off, 512);
}

}  // namespace

vol::Probed fsAt(vol::ReaderAt& dev, int64_t off) {
  std::vector<uint8_t> b;
  if (!readBootArea(dev, b, off)) return {};
  return probeBoot(b);
}

namespace {

// The search state: what was found, by start offset, and the geometries
// the boot sectors found record.
class Finder {
 public:
  Finder(vol::Device& dev, TableStarts starts)
      : grid(dev.Size()), dev_(dev), size_(dev.Size()), starts_(std::move(starts)) {}

  // The partition at off: one found before, or a new one when a boot sector
  // there claims a plausible size.
  const Part* probe(int64_t off) {
    if (off < 0 || off > size_ - 512) return nullptr;
    if (auto it = found_.find(off); it != found_.end()) return &it->second;
    std::vector<uint8_t> b;
    if (!readBootArea(dev_, b, off)) return nullptr;
    vol::Probed fs = probeBoot(b);
    if (fs.kind == vol::FsKind::None || fs.size <= 0) return nullptr;
    // A file system may claim up to 1 MiB past the disk's end.
    if (fs.size - kMiB > size_ - off) return nullptr;
    grid.addOwn(geometryOf(b));
    Part p{off, std::min(fs.size, size_ - off), fs.kind, starts_.contains(off) || off == 0};
    return &found_.emplace(off, std::move(p)).first->second;
  }

  std::map<int64_t, Part>& found() { return found_; }
  const TableStarts& starts() const { return starts_; }
  int64_t size() const { return size_; }
  StartGrid grid;

 private:
  vol::Device& dev_;
  int64_t size_;
  TableStarts starts_;
  std::map<int64_t, Part> found_;
};

// Partitions found before the search, for the "does pos lie inside one"
// test: sorted by start with the running maximum of their ends, so the first
// partition holding a position is a binary search away.
class Holders {
 public:
  explicit Holders(const std::map<int64_t, Part>& found) {
    int64_t reach = std::numeric_limits<int64_t>::min();
    for (const auto& [start, p] : found) {
      starts_.push_back(start);
      ends_.push_back(start + p.size);
      reach = std::max(reach, start + p.size);
      reach_.push_back(reach);
    }
  }
  // The end of the first partition (by start) with start < pos < end, or -1.
  int64_t endHolding(int64_t pos) const {
    size_t before = size_t(std::lower_bound(starts_.begin(), starts_.end(), pos) - starts_.begin());
    if (before == 0 || reach_[before - 1] <= pos) return -1;
    size_t i = size_t(std::upper_bound(reach_.begin(), reach_.begin() + long(before), pos) - reach_.begin());
    return ends_[i];
  }

 private:
  std::vector<int64_t> starts_, ends_, reach_;
};

bool overlaps(const std::map<int64_t, int64_t>& kept, int64_t start, int64_t end) {
  auto it = kept.lower_bound(start);
  if (it != kept.end() && it->first < end) return true;
  if (it != kept.begin() && std::prev(it)->second > start) return true;
  return false;
}

}  // namespace

std::vector<Part> findParts(vol::Device& dev, const std::function<bool()>& stop,
                            const std::function<void(int64_t pos)>& progress) {
  Finder f(dev, tableStarts(dev));
  std::vector<int64_t> candidates;
  for (const auto& [off, len] : f.starts()) candidates.push_back(off);
  for (int64_t c : candidates) f.probe(c);
  f.probe(0);
  f.probe(32256);

  // The search: the grid's points in order, jumping over what was found.
  // Empty space counts by distance, so the denser grid near the disk's
  // start gives up after as many empty MiB as the plain 1 MiB steps.
  Holders holders(f.found());
  int64_t emptyFrom = 0;  // where the current stretch without a find began
  for (int64_t pos = f.grid.next(1); pos >= 0 && pos < f.size();) {
    if (stop && stop()) break;
    if (progress) progress(pos);
    int64_t end = holders.endHolding(pos);
    if (end < 0)
      if (const Part* p = f.probe(pos)) end = p->start + p->size;
    if (end >= 0) {
      pos = f.grid.next(end);
      emptyFrom = end;
      continue;
    }
    pos = f.grid.next(pos + 1);
    if (pos >= 0 && pos - emptyFrom > kMaxEmpty) {
      auto next = std::upper_bound(candidates.begin(), candidates.end(), pos);
      if (next == candidates.end()) break;
      pos = *next;
      emptyFrom = pos;
    }
  }

  std::vector<Part> all;
  for (auto& [off, p] : f.found()) all.push_back(p);
  std::stable_sort(all.begin(), all.end(), [](const Part& a, const Part& b) {
    if (a.inTable != b.inTable) return a.inTable;
    return a.start < b.start;
  });
  std::map<int64_t, int64_t> kept;  // start -> end, never overlapping
  std::vector<Part> out;
  for (const Part& p : all) {
    if (overlaps(kept, p.start, p.start + p.size)) continue;
    kept.emplace(p.start, p.start + p.size);
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const Part& a, const Part& b) { return a.start < b.start; });
  return out;
}

std::string gb(int64_t n) {
  char buf[64];
  if (n > 1099511627775)
    std::snprintf(buf, sizeof buf, "%.1f TB", double(n) / double(int64_t(1) << 40));
  else if (n < 1073741824)
    std::snprintf(buf, sizeof buf, "%.0f MB", double(n) / double(1 << 20));
  else
    std::snprintf(buf, sizeof buf, "%.0f GB", double(n) / double(1 << 30));
  return buf;
}

std::string partName(size_t index, const Part& p) {
  return base::Sprintf("%s %d (%s, %s)", p.inTable ? "Partition" : "Lost partition", index + 1, TextOf(p.fs),
                       gb(p.size));
}

}  // namespace scan
