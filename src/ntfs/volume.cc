/*
 * Opens an NTFS volume in a fixed order: it parses a boot sector (the primary, then each backup),
 * reads the first MFT record with a fallback to $MFTMirr, learns the MFT's runs and size from
 * record 0's data stream, and then loads $Bitmap. readRuns maps stream offsets to device offsets
 * through a run list, and readRecord and streamOf are built on it. mft_ starts as a bootstrap run
 * and is replaced once record 0's stream is known. Fallbacks that do not stop the open are
 * recorded in troubles_.
 */
#include "ntfs/volume.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/format.h"
#include "ntfs/attr_list.h"
#include "ntfs/record.h"

namespace ntfs {

namespace {
constexpr size_t kBootSize = 512;
constexpr int64_t kMinMftRecords = 16;
// A nonresident attribute list larger than this is refused before its buffer is allocated.
constexpr uint64_t kMaxAttrList = 1024 * 1024;
// Caps $Bitmap's stated size; because need may not exceed it, this also caps what readBitmap
// allocates.
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;
constexpr int64_t kMftRecord = 0;
constexpr int64_t kBitmapRecord = 6;

// a * b, or nothing on overflow.
std::optional<int64_t> Mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace

base::Result<std::unique_ptr<Volume>> Volume::Open(std::shared_ptr<vol::ReaderAt> dev,
                                                   int64_t size) {
  std::vector<uint8_t> boot(kBootSize);
  // The primary's failure is kept so it can be returned, or named in the trouble note when a
  // backup succeeds.
  base::Error first;
  if (base::Error err = vol::ReadFull(*dev, boot, 0)) {
    first = base::Error::Wrap("the boot sector could not be read", err);
  } else {
    auto v = openWith(dev, size, boot);
    if (v) return v;
    first = v.error();
  }
  for (int64_t at : backupOffsets(size)) {
    std::vector<uint8_t> backup(kBootSize);
    // A backup that cannot be read, or is byte-for-byte the same as the primary, is skipped
    // because it would fail in the same way.
    if (vol::ReadFull(*dev, backup, at) || backup == boot) continue;
    auto v = openWith(dev, size, backup);
    // On success, the backup's note is put ahead of any trouble that openWith already recorded.
    if (!v) continue;
    (*v)->troubles_.insert((*v)->troubles_.begin(),
                           found::Trouble{base::Sprintf("NTFS: %v; the backup boot sector at byte %d was used", first, at),
                            "The boot sector of this drive is damaged, so its backup copy was used."});
    return v;
  }
  return first;  // the backup did not help: the primary's failure is the one to tell
}

base::Result<std::unique_ptr<Volume>> Volume::openWith(std::shared_ptr<vol::ReaderAt> dev, int64_t size,
                                                       base::ByteSpan boot) {
  TRY_ASSIGN(Boot b, parseBoot(boot, size));
  // Geometry is set before openMft because the MFT reads use ClusterSize, RecordSize and
  // TotalClusters, and openBitmap then reads record 6 through the runs that openMft found.
  std::unique_ptr<Volume> v(new Volume(std::move(dev), size));
  v->ClusterSize = b.clusterSize;
  v->RecordSize = b.recordSize;
  v->TotalClusters = b.totalClusters;
  v->claimed_ = b.claimedClusters;
  if (base::Error err = v->openMft(b)) return err;
  // A bitmap failure is only recorded as trouble, while an MFT failure ends the open.
  v->openBitmap();
  return v;
}

base::Error Volume::readFirstRecord(const Boot& boot, std::vector<uint8_t>& rec) {
  // mftCluster < totalClusters, whose byte offsets are representable.
  base::Error err = vol::ReadFull(*dev_, rec, boot.mftCluster * ClusterSize);
  if (!err) {
    err = fixup(rec);
    if (!err) return {};
    err = base::Error::Wrap("the master file table is damaged", err);
  } else {
    err = base::Error::Wrap("the master file table could not be read", err);
  }
  // $MFTMirr keeps a copy of the first records for this case.
  if (boot.mirrCluster <= 0 || boot.mirrCluster >= TotalClusters || boot.mirrCluster == boot.mftCluster)
    return err;
  std::vector<uint8_t> copy(rec.size());
  // When the mirror also fails to read or to fix up, the primary's error is returned, not the
  // mirror's.
  if (vol::ReadFull(*dev_, copy, boot.mirrCluster * ClusterSize) || fixup(copy)) return err;
  rec = std::move(copy);
  trouble(base::Sprintf("NTFS: %v; the copy in $MFTMirr at cluster %d was used", err, boot.mirrCluster),
          "The first record of the master file table is damaged, so its copy was used.");
  return {};
}

base::Error Volume::openMft(const Boot& boot) {
  std::vector<uint8_t> rec(static_cast<size_t>(RecordSize));
  if (base::Error err = readFirstRecord(boot, rec)) return err;

  // Enough of the MFT to reach the first 16 records until its own runs are known.
  mft_ = {Run{0, boot.mftCluster, std::max<int64_t>(1, RecordSize * kMinMftRecords / ClusterSize)}};
  // With 1 KiB records and 4 KiB clusters, the bootstrap run covers max(1, 16384 / 4096) = 4
  // clusters, which lets readRecord reach records 0..15 while record 0's attribute list is
  // followed.
  mftSize_ = RecordSize * kMinMftRecords;

  // When record 0 has an attribute list, streamOf may replace mft_ on its own before it returns.
  auto s = streamOf(kMftRecord, rec);
  if (!s) return base::Error::Wrap("the master file table is damaged", s.error());
  mft_ = s->runs;
  int64_t covered = 0;
  // covered adds up the run lengths in bytes and saturates at the int64 maximum instead of
  // wrapping.
  for (const Run& r : mft_) {
    int64_t bytes = Mul(r.n, ClusterSize).value_or(std::numeric_limits<int64_t>::max());
    if (__builtin_add_overflow(covered, bytes, &covered)) covered = std::numeric_limits<int64_t>::max();
  }
  // Taking the smaller value keeps record reads inside the runs; a realSize of -1 (no piece at VCN
  // 0) makes this negative and fails the size check.
  mftSize_ = std::min(s->realSize, covered);
  // A table larger than the volume is garbage; keep the walk within the volume.
  mftSize_ = std::min(mftSize_, TotalClusters * ClusterSize);
  if (mftSize_ < RecordSize * kMinMftRecords) return base::Error("the master file table is too small");
  return {};
}

void Volume::openBitmap() {
  base::Error err = readBitmap();
  if (!err) return;
  // The records are worth listing without it (an image cut short, a bad
  // sector in $Bitmap): what it cannot tell is rated "unknown".
  trouble(base::Sprintf("NTFS: %v; files are listed with an unknown chance", err),
          "The cluster map of this drive could not be read, so whether the space of its files "
          "was reused is unknown.");
}

base::Error Volume::readBitmap() {
  // The geometry is set before any read so that Bitmap has its shape even when its bits cannot be
  // read.
  Bitmap.First = 0;
  Bitmap.Clusters = TotalClusters;
  Bitmap.ClusterSize = ClusterSize;
  Bitmap.Base = 0;
  auto rec = readRecord(kBitmapRecord);
  if (!rec) return base::Error::Wrap("the cluster bitmap could not be read", rec.error());
  auto s = streamOf(kBitmapRecord, *rec);
  if (!s) return base::Error::Wrap("the cluster bitmap is damaged", s.error());
  // Rounds up to whole bytes: 1001 clusters need 125 + 1 = 126 bytes.
  int64_t need = TotalClusters / 8 + (TotalClusters % 8 != 0);
  if (s->realSize < need || s->realSize > kMaxBitmapBytes)
    return base::Error("the cluster bitmap has an unexpected size");
  // Only the bytes that describe the volume's clusters are kept.
  std::vector<uint8_t> bits(static_cast<size_t>(need));
  base::ReadResult r = readRuns(s->runs, bits, 0);
  // What was read before a failure still tells about its clusters.
  bitmapKnown_ = std::min<int64_t>(TotalClusters, int64_t(r.n) * 8);
  Bitmap.Bits = std::move(bits);
  if (r.err) return base::Error::Wrap("the cluster bitmap could not be read", r.err);
  return {};
}

int64_t Volume::pastDevice(const std::vector<found::Extent>& extents) const {
  // With an unknown device size, nothing is counted as past the end.
  if (size_ <= 0) return 0;
  int64_t end = size_, past = 0;
  for (const found::Extent& e : extents)
    if (e.Off >= 0 && e.Off + e.Len > end) past += std::min(e.Len, e.Off + e.Len - end);
  return past;
}

bool Volume::bitmapCovers(const std::vector<found::Extent>& extents) const {
  for (const found::Extent& e : extents)
    if (e.Off >= 0 && (e.Off + e.Len + ClusterSize - 1) / ClusterSize > bitmapKnown_) return false;
  return true;
}

base::ReadResult Volume::readRuns(std::span<const Run> runs, base::MutableByteSpan p, int64_t off) {
  size_t done = 0;
  for (const Run& r : runs) {
    if (done == p.size()) break;
    int64_t cur;
    if (__builtin_add_overflow(off, int64_t(done), &cur)) break;
    auto start = Mul(r.vcn, ClusterSize);
    if (!start) continue;
    int64_t endVcn;
    int64_t end = std::numeric_limits<int64_t>::max();
    if (!__builtin_add_overflow(r.vcn, r.n, &endVcn)) end = Mul(endVcn, ClusterSize).value_or(end);
    // A run that does not contain the current position is skipped, so a gap in the runs leaves the
    // rest unread and the read ends short.
    if (cur < *start || cur >= end) continue;
    // With 4096-byte clusters, a run {vcn 2, n 3} covers bytes 8192..20479; reading from 10000
    // takes up to 10480 bytes, at device byte lcn * 4096 + 1808.
    size_t k = size_t(std::min<uint64_t>(uint64_t(end - cur), p.size() - done));
    if (r.lcn >= 0) {
      auto at = Mul(r.lcn, ClusterSize);
      int64_t within, devOff;
      if (!at || __builtin_sub_overflow(cur, *start, &within) ||
          __builtin_add_overflow(*at, within, &devOff))
        return {done, base::UnexpectedEof()};
      if (base::Error err = vol::ReadFull(*dev_, p.subspan(done, k), devOff)) return {done, err};
    } else {
      // A negative lcn marks a sparse run, such as joinPieces' filler, and reads as zeros.
      std::fill_n(p.begin() + ptrdiff_t(done), k, 0);
    }
    done += k;
  }
  if (done < p.size()) return {done, base::UnexpectedEof()};
  return {done, {}};
}

base::Result<std::vector<uint8_t>> Volume::readRecord(int64_t n) {
  auto at = Mul(n, RecordSize);
  // A negative record number, or one whose offset overflows, reports unexpected EOF, the same as a
  // record past the last run.
  if (n < 0 || !at) return base::UnexpectedEof();
  std::vector<uint8_t> rec(static_cast<size_t>(RecordSize));
  base::ReadResult r = readRuns(mft_, rec, *at);
  if (r.err) return r.err;
  if (base::Error err = fixup(rec)) return err;
  return rec;
}

base::Result<Stream> Volume::streamOf(int64_t n, base::ByteSpan rec) {
  std::vector<Attr> attrs;
  parseRecord(rec, attrs);
  std::vector<Attr> pieces;
  const Attr* list = nullptr;
  for (const Attr& a : attrs) {
    if (a.typ == kAttrData && a.name.empty()) pieces.push_back(a);
    // Only unnamed $DATA pieces are collected, and if several attribute lists appear, the last one
    // is followed.
    if (a.typ == kAttrList) list = &a;
  }
  if (!list) return joinPieces(pieces);

  // The MFT's extension records are reached through its base record's own runs.
  if (n == kMftRecord && !pieces.empty()) {
    // For record 0, mft_ is updated from its base pieces before any extension record is read,
    // because those records lie in the MFT itself; a copy is joined so that pieces stays as it was
    // parsed.
    std::vector<Attr> copy = pieces;
    Stream base = joinPieces(copy);
    if (!base.runs.empty()) mft_ = base.runs;
  }

  std::vector<uint8_t> listBuf;
  base::ByteSpan listBytes;
  if (list->resident) {
    listBytes = list->value.value_or(base::ByteSpan{});
  } else {
    // The cast to unsigned makes a negative size fail this check too.
    if (uint64_t(list->realSize) > kMaxAttrList) return base::Error("attribute list too large");
    listBuf.resize(size_t(list->realSize));
    base::ReadResult r = readRuns(list->runs, listBuf, 0);
    if (r.err) return r.err;
    listBytes = listBuf;
  }

  // Extension records stay alive until the stream is joined; resident data
  // found in one is kept with the stream.
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> ext;
  // Seeding taken with n means that an entry pointing back at the base record, or a second entry
  // for the same record, reads nothing twice.
  std::set<int64_t> taken{n};
  for (const ListEntry& e : listEntries(listBytes)) {
    if (e.typ != kAttrData || !e.name.empty() || !taken.insert(e.rec).second) continue;
    // An extension record that cannot be read fails the whole stream.
    TRY_ASSIGN(std::vector<uint8_t> extRec, readRecord(e.rec));
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(extRec));
    std::vector<Attr> extAttrs;
    parseRecord(*held, extAttrs);
    for (Attr& a : extAttrs)
      if (a.typ == kAttrData && a.name.empty()) pieces.push_back(std::move(a));
    ext.push_back(std::move(held));
  }
  Stream s = joinPieces(pieces);
  // Resident data found in an extension record would outlive ext, so keep holds the buffer it
  // points into; data that points into rec needs no keep.
  if (s.resident && !s.resident->empty()) {
    for (const auto& held : ext) {
      const uint8_t* p = s.resident->data();
      if (p >= held->data() && p < held->data() + held->size()) s.keep = held;
    }
  }
  return s;
}

}  // namespace ntfs
