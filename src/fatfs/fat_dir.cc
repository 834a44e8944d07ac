// The FAT12/16/32 folder walk: 32-byte entries, long names assembled from
// their parts (deleted parts included), deleted folders found again by their
// "." and ".." entries.
//
// Long-name entry (attribute 0x0F): byte 0 is the sequence byte (0x40 marks
// the last part, which is stored first; 0xE5 when deleted); 13 UTF-16 units
// at offsets 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30; offset 13 is
// the checksum of the short entry's name.
#include <string>
#include <string_view>
#include <vector>

#include "fatfs/names.h"
#include "fatfs/volume.h"
#include "fatfs/walker.h"
#include "base/utf16.h"

namespace fatfs {

namespace {

constexpr size_t kEntry = 32;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrDir = 0x10;
constexpr int64_t kMaxDeletedDir = 2097151;

const char kEmptyNote[] = "This file was empty (0 bytes) when it was deleted: only its name comes back.";

struct Sub {
  std::string name;
  int64_t c;
  bool deleted;
};

// The UTF-16LE bytes of one long-name part, cut at its first NUL unit.
std::vector<uint8_t> LongNamePart(base::ByteSpan e) {
  static constexpr size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<uint8_t> out;
  for (size_t off : kUnits) {
    if (base::U16le(e, off) == 0) break;
    out.push_back(e[off]);
    out.push_back(e[off + 1]);
  }
  return out;
}

// The checksum of a short entry's 11 name bytes that its long-name parts
// carry at offset 13.
uint8_t ShortChecksum(base::ByteSpan e) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; i++) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// Pending long-name parts, last part first as they are stored; the name is
// decoded whole so a character split across two parts survives.
class LongName {
 public:
  void Part(base::ByteSpan e) {
    uint8_t seq = e[0];
    if (seq != kDeleted && (seq & 0x40)) parts_.clear();
    parts_.push_back({LongNamePart(e), e[13], seq});
  }
  // Whether the name's first-stored part may not be its last one: a live
  // part without the last-part mark, or a deleted one with no end mark in
  // its 13 units (the name's end may then lie in parts before it).
  bool MayBeCut() const {
    if (parts_.empty()) return false;
    const Piece& p = parts_.front();
    return p.seq == kDeleted ? p.units.size() == 26 : !(p.seq & 0x40);
  }
  // The name the parts give the short entry e (empty when there is none);
  // clears the parts. A deleted short entry has lost the first byte its
  // checksum covers, so only a live one can be checked: parts left behind
  // by another file must not rename it.
  std::string Take(base::ByteSpan e) {
    bool fits = true;
    if (e[0] != kDeleted) {
      uint8_t sum = ShortChecksum(e);
      for (const Piece& p : parts_) fits = fits && p.checksum == sum;
    }
    std::vector<uint8_t> units;
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it)
      units.insert(units.end(), it->units.begin(), it->units.end());
    parts_.clear();
    return fits ? base::Utf16(units) : std::string();
  }

 private:
  struct Piece {
    std::vector<uint8_t> units;
    uint8_t checksum;
    uint8_t seq;
  };
  std::vector<Piece> parts_;
};

}  // namespace

bool fatDirStart(base::ByteSpan b, int64_t c, bool fat32, int64_t* parent) {
  if (b.size() < 64 || b[0] != '.' || !(b[11] & kAttrDir) || b[32] != '.' || b[33] != '.' ||
      !(b[43] & kAttrDir))
    return false;
  for (size_t i = 1; i < 11; i++)
    if (b[i] != ' ') return false;
  auto first = [&](size_t at) {
    int64_t x = base::U16le(b, at + 26);
    if (fat32) x |= int64_t(base::U16le(b, at + 20)) << 16;
    return x;
  };
  if (first(0) != c) return false;
  if (parent) *parent = first(32);
  return true;
}

// The folder at cluster c of a deleted folder, when its first cluster still
// starts with "." and ".." entries: c and the free clusters that follow it,
// up to the folder's end mark or 2 MiB. A cluster that starts another folder
// ends it, so no folder's entries are read twice.
std::vector<uint8_t> deletedDir(Volume& v, int64_t c, std::vector<int64_t>* clusters) {
  int64_t one[] = {c};
  std::vector<uint8_t> b = v.readClusters(one);
  if (b.size() < 64 || b[0] != '.' || !(b[11] & kAttrDir) || b[32] != '.' || b[33] != '.')
    return {};
  if (clusters) clusters->assign(1, c);
  bool fat32 = v.FS() == vol::FsKind::FAT32;
  for (int64_t next = c + 1;; next++) {
    if (!v.valid(next) || v.Bitmap.Used(next)) break;
    if (int64_t(b.size()) > kMaxDeletedDir || b[b.size() - kEntry] == 0) break;
    int64_t more[] = {next};
    std::vector<uint8_t> nb = v.readClusters(more);
    if (nb.empty() || fatDirStart(nb, next, fat32, nullptr)) break;
    b.insert(b.end(), nb.begin(), nb.end());
    if (clusters) clusters->push_back(next);
  }
  return b;
}

namespace {

// The characters a short name never holds (besides controls).
bool ShortNameChar(uint8_t ch) {
  if (ch < 0x20) return false;
  for (char bad : std::string_view("\"*+,./:;<=>?[\\]|"))
    if (ch == uint8_t(bad)) return false;
  return true;
}

// A DOS date (0, or a real month and day) and time (real hours, minutes
// and seconds).
bool SaneDate(uint16_t d) { return d == 0 || ((d >> 5 & 0x0F) >= 1 && (d >> 5 & 0x0F) <= 12 && (d & 0x1F) != 0); }
bool SaneTime(uint16_t t) { return (t >> 11) < 24 && (t >> 5 & 0x3F) < 60 && (t & 0x1F) < 30; }

// Whether a long-name part could have been written by a file system: a
// sequence number of 1..20 (or the deleted mark), the type and cluster
// fields zero, characters that are not controls, and after the name's end
// only 0xFFFF filler.
bool PlausibleLongPart(base::ByteSpan e) {
  static constexpr size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  uint8_t seq = e[0];
  if (seq != kDeleted && ((seq & 0xA0) != 0 || (seq & 0x1F) == 0 || (seq & 0x1F) > 20)) return false;
  if (e[12] != 0 || base::U16le(e, 26) != 0) return false;
  bool ended = false;
  for (size_t off : kUnits) {
    uint16_t u = base::U16le(e, off);
    if (ended) {
      if (u != 0xFFFF) return false;
    } else if (u == 0) {
      ended = true;
    } else if (u < 0x20) {
      return false;
    }
  }
  return true;
}

// Whether a short entry could have been written by a file system: legal 8.3
// characters with blank padding, no label or unknown attribute bits, case
// flags only, real dates and times, a first cluster inside the volume
// (FAT12/16 keep the high half zero) and a size that fits after it.
bool PlausibleShort(const Volume& v, base::ByteSpan e) {
  uint8_t attr = e[11];
  if ((attr & 0xC8) != 0 || (e[12] & 0xE7) != 0 || e[13] > 199) return false;
  if (e[0] == ' ' || (e[0] != kDeleted && e[0] != 0x05 && !ShortNameChar(e[0]))) return false;
  for (size_t i = 1; i < 11; i++)
    if (!ShortNameChar(e[i])) return false;
  if (!SaneDate(base::U16le(e, 16)) || !SaneDate(base::U16le(e, 18)) || !SaneDate(base::U16le(e, 24)) ||
      !SaneTime(base::U16le(e, 14)) || !SaneTime(base::U16le(e, 22)))
    return false;
  bool fat32 = v.FS() == vol::FsKind::FAT32;
  if (!fat32 && base::U16le(e, 20) != 0) return false;
  int64_t first = base::U16le(e, 26) | (fat32 ? int64_t(base::U16le(e, 20)) << 16 : 0);
  int64_t size = base::U32le(e, 28);
  if (attr & kAttrDir) return size == 0 && v.valid(first);
  if (first == 0) return size == 0;
  int64_t n = (size + v.ClusterSize - 1) / v.ClusterSize;
  return v.valid(first) && first + n <= v.Geo().clusters + 2;
}

}  // namespace

bool fatLaterCluster(const Volume& v, base::ByteSpan b, bool* ended) {
  int used = 0;
  bool deletedFile = false, pending = false;
  uint8_t sum = 0;
  *ended = false;
  for (size_t pos = 0; pos + kEntry <= b.size(); pos += kEntry) {
    base::ByteSpan e = b.subspan(pos, kEntry);
    if (e[0] == 0) {
      *ended = true;
      break;
    }
    used++;
    if (e[11] == kAttrLongName) {
      // Parts of one name share its checksum; parts of two names with no
      // short entry between them are not what a file system writes.
      if (!PlausibleLongPart(e) || (pending && e[13] != sum)) return false;
      pending = true;
      sum = e[13];
      continue;
    }
    if (!PlausibleShort(v, e)) return false;
    if (pending && e[0] != kDeleted && ShortChecksum(e) != sum) return false;
    pending = false;
    deletedFile = deletedFile || (e[0] == kDeleted && !(e[11] & kAttrDir));
  }
  return used >= 2 && deletedFile;
}

namespace {

// Lists one file entry; false when its data cannot be placed. A deleted
// file's run is placed provisionally (contiguous) and settled later.
bool fileEntry(Walker& w, int64_t first, bool deleted, found::File& f) {
  Volume& v = w.v;
  if (deleted) {
    if (f.Size > 0) {
      if (!v.valid(first) || !v.contiguous(f, first)) return false;
    } else {
      f.Resident = std::make_shared<const std::vector<uint8_t>>();
      f.Chance = found::Chance::Good;
      f.Note = kEmptyNote;
    }
    return true;
  }
  if (f.Size > 0) {
    if (!v.valid(first) || !v.liveChain(f, first)) return false;
  } else {
    f.Resident = std::make_shared<const std::vector<uint8_t>>();
  }
  f.Source = found::Source::Partition;
  f.Chance = found::Chance::Good;
  f.Live = true;
  return true;
}

}  // namespace

base::Status fatDir(Walker& w, std::vector<uint8_t> b, const std::string& dir, bool deleted,
                    int depth) {
  if (base::Error e = w.tick()) return e;
  if (depth > kMaxDepth) return {};
  Volume& v = w.v;
  bool fat32 = v.FS() == vol::FsKind::FAT32;
  std::vector<Sub> subs;
  LongName longName;
  bool cutAtStart = false;
  for (size_t pos = 0; pos + kEntry <= b.size(); pos += kEntry) {
    base::ByteSpan e(b.data() + pos, kEntry);
    if (e[0] == 0) break;
    uint8_t attr = e[11];
    if (attr == kAttrLongName) {
      // Parts at the very start of folder bytes that begin with a later
      // cluster may have lost their first-stored parts to the cluster before.
      if (pos == 0) cutAtStart = true;
      longName.Part(e);
      continue;
    }
    bool cut = cutAtStart && longName.MayBeCut();
    cutAtStart = false;
    std::string lfn = longName.Take(e);
    if (cut) lfn.clear();  // the short name, whole, rather than part of the long one
    if ((attr & kAttrLabel) && !(attr & kAttrDir)) continue;
    bool gone = e[0] == kDeleted;
    std::string name = lfn.empty() ? shortName(e, gone) : cleanName(lfn);
    if (name == "." || name == "..") continue;
    int64_t first = base::U16le(e, 26);
    if (fat32) first |= int64_t(base::U16le(e, 20)) << 16;

    if (attr & kAttrDir) {
      if (v.valid(first)) subs.push_back({name, first, gone});
      continue;
    }
    bool fileDeleted = gone || deleted;
    if (!fileDeleted && !v.Live) continue;
    found::File f;
    f.Name = name;
    f.Dir = dir;
    f.Size = base::U32le(e, 28);
    f.Source = found::Source::Deleted;
    f.Modified = dosTime(base::U16le(e, 24), base::U16le(e, 22));
    f.Created = dosTime(base::U16le(e, 16), base::U16le(e, 14), e[13]);
    if (!fileEntry(w, first, fileDeleted, f)) continue;
    bool run = fileDeleted && f.Size > 0;
    if (run) w.claims.emplace_back(first, f.Size);
    takeClusters(w, f);
    w.pending.push_back({std::move(f), run ? first : 0});
  }
  // The folder's bytes are not needed any more; free them before going down.
  std::vector<uint8_t>().swap(b);

  for (const Sub& s : subs) {
    if (!w.seen.insert(s.c).second) continue;
    if (w.paths) (*w.paths)[s.c] = join(dir, s.name);
    bool subDeleted = deleted || s.deleted;
    std::vector<int64_t> clusters;
    std::vector<uint8_t> data =
        subDeleted ? deletedDir(v, s.c, &clusters) : v.readClusters(v.chain(s.c, v.dirClusters()));
    // A deleted folder's clusters are free: the lost-folder search must not
    // take them for another folder.
    w.reached.insert(clusters.begin(), clusters.end());
    if (data.empty()) continue;
    if (base::Status st = fatDir(w, std::move(data), join(dir, s.name), subDeleted, depth + 1); !st)
      return st;
  }
  return {};
}

}  // namespace fatfs
