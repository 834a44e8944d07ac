// Pass 2 of the file scan: candidates become found files with their
// folder, Recycle Bin origin, contents and chance.
#include <algorithm>

#include "found/lost.h"
#include "ntfs/extents.h"
#include "ntfs/names.h"
#include "ntfs/scan_passes.h"

namespace ntfs {

namespace {

const char kCompressedNote[] =
    "Compressed by Windows (NTFS compression) – cannot be recovered in this version.";
const char kEncryptedNote[] = "Encrypted by Windows (EFS) – cannot be recovered.";
const char kNoMapNote[] =
    "Whether its space was reused is unknown: the cluster map of the drive could not be read.";
const char kPastEndNote[] = "Its data lies partly or wholly past the end of this drive image.";
const char kEmptyNote[] =
    "This file was empty (0 bytes) when it was deleted: only its name comes back.";

bool StartsWithRecycleBin(std::string_view p) {
  static constexpr std::string_view kBin = "$recycle.bin";
  if (p.size() < kBin.size()) return false;
  for (size_t i = 0; i < kBin.size(); i++) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kBin[i]) return false;
  }
  return true;
}

// Fills the file's contents and chance; false drops it.
bool settleContents(const Volume& v, found::File& f, const Stream& s, bool live) {
  if (f.Size == 0) {
    f.Resident = std::make_shared<const std::vector<uint8_t>>();
    f.Chance = found::Chance::Good;
    f.Note = kEmptyNote;
    return true;
  }
  if (s.compressed) {
    f.Damaged = true;
    f.Chance = found::Chance::Lost;
    f.Note = kCompressedNote;
  } else if (s.encrypted) {
    f.Damaged = true;
    f.Chance = found::Chance::Lost;
    f.Note = kEncryptedNote;
  } else if (s.resident) {
    f.Resident = std::make_shared<const std::vector<uint8_t>>(s.resident->begin(), s.resident->end());
    f.Chance = found::Chance::Good;
  } else {
    if (!toExtents(f, s.runs, v.Bitmap, v.ClusterSize, v.runLimit())) return false;
    if (!v.bitmapCovers(f.Extents)) {
      f.Chance = found::Chance::Unknown;
      f.Note = kNoMapNote;
    }
    if (live) {
      f.Chance = found::Chance::Good;
      f.Note.clear();
    }
    // An image cut short: what lies past its end cannot come back from it.
    if (int64_t past = v.pastDevice(f.Extents); past > 0) {
      int64_t total = 0;
      for (const found::Extent& e : f.Extents) total += e.Off >= 0 ? e.Len : 0;
      f.Chance = past >= total ? found::Chance::Lost : found::Chance::Partial;
      f.Note = kPastEndNote;
    }
  }
  return true;
}

// The named streams of a candidate, each with its pieces from the base
// record and (when the base lists attributes elsewhere) its extension
// records, in the order first seen.
std::vector<std::pair<std::string, std::vector<Attr>>> namedStreams(ScanTables& t, Cand& c) {
  std::vector<Attr> all = std::move(c.streams);
  if (auto ext = t.extStreams.find(c.rec); ext != t.extStreams.end() && c.hasList)
    all.insert(all.end(), ext->second.begin(), ext->second.end());
  std::vector<std::pair<std::string, std::vector<Attr>>> out;
  for (Attr& a : all) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.first == a.name; });
    if (it == out.end()) it = out.insert(out.end(), {a.name, {}});
    it->second.push_back(std::move(a));
  }
  return out;
}

}  // namespace

void buildFiles(const Volume& v, ScanTables& t, const found::AddFn& add) {
  // Each candidate is dropped once its files are made, so the tables shrink
  // while the list of files grows.
  for (; !t.cands.empty(); t.cands.pop_front()) {
    Cand& c = t.cands.front();
    DPath lost;
    const DPath* resolved = t.pathOf(c.parent, c.pseq, 0);
    if (!resolved) {
      lost.p = lost.real = base::Text(found::LostFolder(c.parent));
      resolved = &lost;
    }
    const DPath& dp = *resolved;

    // What the file and its streams share.
    found::File like;
    like.Name = c.name;
    like.Dir = dp.p;
    like.Modified = c.modified;
    like.Created = c.created;
    like.Source = found::Source::Deleted;
    like.Record = c.rec;
    like.Live = c.live;
    if (dp.p != dp.real) like.Real = joinPath(dp.real, c.name);
    if (dp.recycled || StartsWithRecycleBin(dp.p)) like.Source = found::Source::RecycleEmpty;
    if (c.live) like.Source = found::Source::Partition;
    if (isRecycleName(c.name, 'R')) {
      if (auto rb = t.recycleIndex.find(recycleKey(c.parent, c.name)); rb != t.recycleIndex.end()) {
        like.Real = joinPath(dp.real, c.name);
        std::tie(like.Dir, like.Name) = splitPath(rb->second.path);
        like.Source = found::Source::RecycleEmpty;
        like.Deleted = rb->second.deleted;
      }
    }
    // Makes the file of one stream: the unnamed one, or "name:stream".
    auto make = [&](found::File f, std::vector<Attr>& pieces, const std::string& stream) {
      Stream s = joinPieces(pieces);
      if (!s.found || s.realSize < 0) return;
      if (!stream.empty()) {
        f.Name = base::Text(like.Name.str() + ":" + stream);
        if (!like.Real.empty()) f.Real = base::Text(like.Real.str() + ":" + stream);
      }
      f.Size = s.realSize;
      if (!settleContents(v, f, s, c.live)) return;
      f.Finish();
      add(std::move(f));
    };

    std::vector<Attr>& pieces = c.pieces;
    if (auto ext = t.extPieces.find(c.rec);
        ext != t.extPieces.end() && (c.hasList || pieces.empty()))
      pieces.insert(pieces.end(), ext->second.begin(), ext->second.end());
    auto streams = namedStreams(t, c);
    make(streams.empty() ? std::move(like) : found::File(like), pieces, "");
    for (auto& [name, streamPieces] : streams) make(like, streamPieces, name);
  }
}

}  // namespace ntfs
