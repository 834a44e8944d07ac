// The exFAT folder walk over directory entry sets. The high bit of an entry's
// type means "in use"; a deleted set keeps its entries with that bit cleared.
//
// File entry, type 0x85 / 0x05:
//   off  width  field
//     1    1    secondary count: entries that follow in the set, 2..18
//     4    2    attributes: 0x10 folder
//     8    4    creation timestamp (DOS date << 16 | DOS time)
//    12    4    modification timestamp
//    20    1    creation time, 10 ms units (0-199)
//    21    1    modification time, 10 ms units
// Stream extension, type 0xC0 / 0x40, second entry of the set:
//     1    1    flags: 0x02 no FAT chain (one run of consecutive clusters)
//     3    1    name length in UTF-16 units
//    20    4    first cluster
//    24    8    data length in bytes
// File name, type 0xC1 / 0x41: 15 UTF-16 units from offset 2.
// The set checksum and the time-zone fields are not read here.
#include <algorithm>
#include <string>
#include <vector>

#include "fatfs/names.h"
#include "fatfs/volume.h"
#include "fatfs/walker.h"
#include "base/utf16.h"

namespace fatfs {

namespace {

constexpr size_t kEntry = 32;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kTypeFile = 0x05;
constexpr uint8_t kTypeStream = 0x40;
constexpr uint8_t kTypeName = 0x41;
constexpr uint64_t kMaxLength = uint64_t(1) << 62;

const char kEmptyNote[] = "This file was empty (0 bytes) when it was deleted: only its name comes back.";

struct Sub {
  std::string name;
  int64_t first;
  int64_t size;
  bool noChain;
  bool deletedDir;
};

// The name of the set starting at pos with count secondary entries; empty
// when its name entries are missing.
std::string SetName(base::ByteSpan b, size_t pos, size_t count, size_t nameLen) {
  std::vector<uint8_t> units;
  for (size_t k = 2; k <= count && units.size() / 2 < nameLen; k++) {
    base::ByteSpan e = base::Sub(b, pos + k * kEntry, kEntry);
    if (e.size() < kEntry || (e[0] & ~kInUse) != kTypeName) break;
    size_t take = std::min<size_t>(15, nameLen - units.size() / 2);
    units.insert(units.end(), e.begin() + 2, e.begin() + 2 + take * 2);
  }
  return cleanName(base::Utf16(units));
}

// Entries the set at pos really spans: its count + 1, but never past a
// primary entry (type bit 0x40 clear), which starts the next set. An
// inflated count must not swallow the files that follow.
size_t SetLength(base::ByteSpan b, size_t pos, size_t count) {
  for (size_t k = 2; k <= count; k++)
    if (!(b[pos + k * kEntry] & 0x40)) return k;
  return count + 1;
}

// The clusters of a subfolder, as the folder's entry describes them.
std::vector<int64_t> SubClusters(Volume& v, const Sub& s) {
  int64_t n = (s.size + v.ClusterSize - 1) / v.ClusterSize;
  n = std::clamp<int64_t>(n, 1, v.dirClusters());
  if (!s.noChain && !s.deletedDir) return v.chain(s.first, n);
  // Consecutive clusters; those past the device end would read as nothing.
  std::vector<int64_t> list;
  int64_t end = std::min(s.first + n, 2 + v.deviceClusters());
  for (int64_t c = s.first; c < end && v.valid(c); c++) list.push_back(c);
  if (s.deletedDir && !s.noChain) {
    // A deleted folder whose chain is still whole is read along it.
    std::vector<int64_t> ch = v.chain(s.first, n);
    if (int64_t(ch.size()) == n) list = std::move(ch);
  }
  return list;
}

// Places one file's data; false when it cannot be placed. run says that a
// deleted file's chain is broken: it is placed contiguous for now, and read
// against the runs of the other deleted files once all are known.
bool Place(Volume& v, found::File& f, int64_t first, bool chained, bool deleted, bool& run) {
  run = false;
  if (deleted) {
    if (f.Size < 1) {
      f.Size = 0;
      f.Resident = std::make_shared<const std::vector<uint8_t>>();
      f.Chance = found::Chance::Good;
      f.Note = kEmptyNote;
      return true;
    }
    if (!v.valid(first)) return false;
    if (chained && int64_t(v.chain(first, (f.Size - 1) / v.ClusterSize + 1).size()) * v.ClusterSize >= f.Size)
      return v.followChain(f, first);
    run = chained;
    return v.contiguous(f, first);
  }
  if (f.Size < 1) {
    f.Size = 0;
    f.Resident = std::make_shared<const std::vector<uint8_t>>();
  } else {
    if (!v.valid(first)) return false;
    if (!(chained ? v.liveChain(f, first) : v.contiguous(f, first))) return false;
  }
  f.Source = found::Source::Partition;
  f.Chance = found::Chance::Good;
  f.Note.clear();
  f.Live = true;
  return true;
}

}  // namespace

base::Status exfatDir(Walker& w, const std::vector<int64_t>& clusters, const std::string& dir,
                      bool deleted, int depth) {
  if (base::Error e = w.tick()) return e;
  if (depth > kMaxDepth || clusters.empty()) return {};
  Volume& v = w.v;
  if (deleted) w.reached.insert(clusters.begin(), clusters.end());
  std::vector<Sub> subs;
  {
    std::vector<uint8_t> data = v.readClusters(clusters);
    base::ByteSpan b(data);
    size_t pos = 0;
    while (pos + kEntry <= b.size()) {
      uint8_t type = b[pos];
      if (type == 0) break;
      size_t count = b[pos + 1];
      bool starts = (type & ~kInUse) == kTypeFile && count >= 2 && count <= 18 &&
                    (count + 1) * kEntry <= b.size() - pos;
      uint8_t streamType = starts ? b[pos + kEntry] : 0;
      starts = starts && (streamType & ~kInUse) == kTypeStream &&
               (streamType & kInUse) == (type & kInUse);
      if (!starts) {
        pos += kEntry;
        continue;
      }
      base::ByteSpan fe = b.subspan(pos, kEntry);
      base::ByteSpan se = b.subspan(pos + kEntry, kEntry);
      std::string name = SetName(b, pos, count, base::U8(se, 3));
      if (name.empty()) {
        pos += kEntry;
        continue;
      }
      pos += SetLength(b, pos, count) * kEntry;

      bool del = !(type & kInUse);
      int64_t first = base::U32le(se, 20);
      uint64_t length = base::U64le(se, 24);
      bool chained = !(base::U8(se, 1) & 0x02);
      if (base::U16le(fe, 4) & 0x10) {
        if (v.valid(first))
          subs.push_back({name, first, int64_t(std::min(length, kMaxLength)), !chained, del});
        continue;
      }
      bool fileDeleted = del || deleted;
      if (!fileDeleted && !v.Live) continue;
      // No file is that long: the entry is damaged.
      if (length > kMaxLength) continue;
      found::File f;
      f.Name = name;
      f.Dir = dir;
      f.Size = int64_t(length);
      f.Source = found::Source::Deleted;
      f.Created = exTime(base::U32le(fe, 8), fe[20]);
      f.Modified = exTime(base::U32le(fe, 12), fe[21]);
      bool run = false;
      if (!Place(v, f, first, chained, fileDeleted, run)) continue;
      if (fileDeleted && f.Size > 0) w.claims.emplace_back(first, f.Size);
      takeClusters(w, f);
      w.pending.push_back({std::move(f), run ? first : 0});
    }
  }

  for (const Sub& s : subs) {
    if (!w.seen.insert(s.first).second) continue;
    if (w.paths) (*w.paths)[s.first] = join(dir, s.name);
    std::vector<int64_t> list = SubClusters(v, s);
    base::Status st = exfatDir(w, list, join(dir, s.name), deleted || s.deletedDir, depth + 1);
    if (!st) return st;
  }
  return {};
}

}  // namespace fatfs
