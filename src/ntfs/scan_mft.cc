// Pass 1 of the file scan: every record of the MFT, read in large chunks
// and parsed in place.
#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "ntfs/filetime.h"
#include "ntfs/names.h"
#include "ntfs/recycle_i.h"
#include "ntfs/scan_passes.h"
#include "base/utf16.h"

namespace ntfs {

namespace {

constexpr int64_t kChunk = 4 * 1024 * 1024;
constexpr int64_t kFirstUserRecord = 24;

// $FILE_NAME value: 0 parent reference (8), 64 name length (1),
// 65 namespace (1), 66 name (UTF-16LE).
constexpr size_t kFileNameHeader = 66;

// Preference among a file's names: Win32 over POSIX over the DOS 8.3 one.
int NamespaceRank(uint8_t ns) {
  switch (ns) {
    case 0: return 2;  // POSIX
    case 1:            // Win32
    case 3: return 3;  // Win32 and DOS
    default: return 1;  // DOS, or unknown
  }
}

class RecordReader {
 public:
  RecordReader(const Volume& v, ScanTables& t) : v_(v), t_(t) {}

  void take(int64_t recNo, base::MutableByteSpan rec) {
    if (!base::HasAt(rec, 0, "FILE")) return;
    // The header fields read here lie in the first stripe, away from the
    // update-sequence positions, so they can be looked at before the fix-up.
    // A base record that is neither a folder nor a candidate file holds
    // nothing the scan needs (most live files on an ordinary scan).
    Header pre = parseHeader(rec);
    if (pre.base == 0 && !pre.dir && !isCandidate(recNo, pre)) return;
    if (fixup(rec)) return;
    Header h = parseRecord(rec, attrs_);
    if (h.base != 0) {
      takeExtension(h.base);
      return;
    }
    takeBase(recNo, h);
  }

 private:
  bool isCandidate(int64_t recNo, const Header& h) const {
    return recNo >= kFirstUserRecord && (!h.inUse || v_.Live);
  }

  void takeExtension(int64_t base) {
    for (Attr& a : attrs_) {
      if (a.typ != kAttrData || a.resident) continue;
      a.value.reset();
      (a.name.empty() ? t_.extPieces : t_.extStreams)[base].push_back(std::move(a));
    }
  }

  void takeBase(int64_t recNo, const Header& h) {
    Cand c;
    c.rec = recNo;
    c.live = h.inUse;
    int best = 0;
    base::ByteSpan name;
    for (Attr& a : attrs_) {
      switch (a.typ) {
        case kAttrStandardInfo:
          if (a.value && a.value->size() >= 16) {
            c.created = FileTime(base::U64le(*a.value, 0));
            c.modified = FileTime(base::U64le(*a.value, 8));
          }
          break;
        case kAttrList:
          c.hasList = true;
          break;
        case kAttrFileName:
          takeName(a, c, best, name);
          break;
        case kAttrData:
          (a.name.empty() ? c.pieces : c.streams).push_back(std::move(a));
          break;
      }
    }
    if (best == 0) return;  // no name
    c.name = base::Text(base::Utf16(name));
    if (h.dir) {
      t_.dirs[recNo] = DirInfo{std::move(c.name), c.parent, c.pseq, h.seq, h.inUse};
      return;
    }
    if (!isCandidate(recNo, h)) return;
    if (isRecycleName(c.name, 'I')) {
      takeRecycleIndex(c);
      return;
    }
    for (std::vector<Attr>* list : {&c.pieces, &c.streams})
      for (Attr& p : *list) {
        if (!p.resident || !p.value) continue;
        if (v_.NoData)
          p.value.reset();
        else
          p.value = t_.arena.copy(*p.value);
      }
    t_.cands.push_back(std::move(c));
  }

  // Takes the parent reference of a better name than the best so far, and
  // the name's UTF-16 bytes, decoded once the best is known.
  static void takeName(const Attr& a, Cand& c, int& best, base::ByteSpan& name) {
    if (!a.value || a.value->size() < kFileNameHeader) return;
    base::ByteSpan v = *a.value;
    size_t len = v[64];
    if (len == 0 || v.size() < kFileNameHeader + 2 * len) return;
    int rank = NamespaceRank(v[65]);
    if (rank <= best) return;
    best = rank;
    uint64_t ref = base::U64le(v, 0);
    c.parent = int64_t(ref & uint64_t(kRefMask));
    c.pseq = uint16_t(ref >> 48);
    name = v.subspan(kFileNameHeader, 2 * len);
  }

  void takeRecycleIndex(const Cand& c) {
    for (const Attr& p : c.pieces) {
      if (!p.resident || !p.value) continue;
      auto r = ParseRecycleI(*p.value);
      if (!r) continue;
      t_.recycleIndex[recycleKey(c.parent, c.name)] = RbInfo{std::move(r->path), r->deleted};
    }
  }

  const Volume& v_;
  ScanTables& t_;
  std::vector<Attr> attrs_;
};

}  // namespace

base::ByteSpan ByteArena::copy(base::ByteSpan b) {
  if (b.empty()) return {};
  if (b.size() > kBlock) {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(b.size()));
    std::memcpy(blocks_.back().get(), b.data(), b.size());
    return {blocks_.back().get(), b.size()};
  }
  if (cap_ - used_ < b.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlock));
    used_ = 0;
    cap_ = kBlock;
  }
  uint8_t* at = blocks_.back().get() + used_;
  std::memcpy(at, b.data(), b.size());
  used_ += b.size();
  return {at, b.size()};
}

namespace {

// Reads part (whole records from MFT byte off) after a read of it failed
// past its first good bytes: the rest again in sixteen pieces, a failing
// piece again the same way, down to single records. Unreadable records are
// zeroed (they then fail the fix-up and are skipped) and counted.
int64_t rereadInPieces(Volume& v, base::MutableByteSpan part, int64_t off, size_t good, base::Error& last) {
  const size_t rec = size_t(v.RecordSize);
  good = good / rec * rec;
  part = part.subspan(good);
  off += int64_t(good);
  if (part.empty()) return 0;
  if (part.size() <= rec) {
    std::fill(part.begin(), part.end(), 0);
    return 1;
  }
  size_t piece = std::max(rec, (part.size() / 16 + rec - 1) / rec * rec);
  int64_t bad = 0;
  for (size_t at = 0; at < part.size(); at += piece) {
    base::MutableByteSpan p = part.subspan(at, std::min(piece, part.size() - at));
    base::ReadResult r = v.readRuns(v.mftRuns(), p, off + int64_t(at));
    if (!r.err) continue;
    last = r.err;
    bad += rereadInPieces(v, p, off + int64_t(at), r.n, last);
  }
  return bad;
}

}  // namespace

base::Status readMft(Volume& v, base::Context ctx, const found::ProgressFn& progress,
                     ScanTables& t) {
  const int64_t mftSize = v.mftSize();
  // A whole number of records per chunk, so no record straddles two.
  const int64_t chunk = kChunk / v.RecordSize * v.RecordSize;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(chunk, mftSize)));
  RecordReader reader(v, t);
  int64_t unreadable = 0;
  base::Error last;
  for (int64_t off = 0; off < mftSize; off += chunk) {
    if (base::Error err = base::Check(ctx)) return err;
    base::MutableByteSpan part(buf.data(), size_t(std::min(chunk, mftSize - off)));
    base::ReadResult r = v.readRuns(v.mftRuns(), part, off);
    if (r.err) {
      last = r.err;
      unreadable += rereadInPieces(v, part, off, r.n, last);
    }
    for (size_t pos = 0; pos + size_t(v.RecordSize) <= part.size(); pos += size_t(v.RecordSize))
      reader.take((off + int64_t(pos)) / v.RecordSize, part.subspan(pos, size_t(v.RecordSize)));
    if (progress) progress(off + int64_t(part.size()), mftSize);
  }
  if (unreadable > 0)
    v.trouble(base::Sprintf("NTFS: %d of %d MFT records could not be read: %v", unreadable, v.Records(), last),
              base::Sprintf("%d record(s) of the master file table could not be read, so the files they "
                            "described are missing from the list.",
                            unreadable));
  return {};
}

}  // namespace ntfs
