// Lost folders: deleted folders that the walk from the root cannot reach,
// because their own entry or one of their parents' was overwritten. Their
// clusters still hold their entries: a FAT folder starts with "." (pointing
// at itself) and ".." (pointing at its parent); an exFAT folder starts with
// an entry set whose checksum holds. The free clusters are searched for such
// starts, and what each folder holds is listed under "Lost folders\Folder
// <first cluster>", or under the lost folder its ".." (or an entry of it)
// names. A FAT folder that outgrew its first cluster went on in clusters
// the allocator placed elsewhere; once the folder is deleted and its first
// cluster reused, such a later cluster (entries only, no "." and "..") is a
// lost folder of its own. Every cluster is walked once, so no file is
// listed twice.
#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "fatfs/names.h"
#include "fatfs/volume.h"
#include "fatfs/walker.h"
#include "found/lost.h"

namespace fatfs {

namespace {

// The search stops after this long, or this many lost folders.
constexpr auto kSearchTime = std::chrono::seconds(30);
constexpr size_t kMaxLost = 100000;
// Runs of small clusters are read whole, this many bytes at a time: one read
// costs less than many small ones. Of large clusters only the head is read.
constexpr int64_t kChunk = int64_t(1) << 20;
constexpr int64_t kSmallCluster = 16384;
constexpr int64_t kHead = 1024;
// The search passes over the clusters of listed files this small. A deleted
// file's first cluster comes from its entry and small files are seldom
// fragmented, so their clusters are known to be theirs; a large deleted
// file's run is a guess that may cross folders written after it went.
constexpr int64_t kTakenMax = 16;
// A lost exFAT folder is read no further than this.
constexpr int64_t kMaxLostDir = int64_t(2) << 20;

constexpr size_t kEntry = 32;

struct Lost {
  int64_t c;                      // first cluster
  int64_t parent = -1;            // FAT: the cluster ".." names
  std::vector<int64_t> clusters;  // the clusters read as the folder
  bool inside = false;            // a later cluster of another lost folder
  int64_t ref = -1;               // index of the lost folder whose entries name it
  bool later = false;             // FAT: a folder's later cluster, without "." and ".."
};

// The checksum of an exFAT entry set as it was written: deleting a set
// clears the in-use bit of each entry type, which the checksum covered.
uint16_t setChecksum(base::ByteSpan set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size(); i++) {
    if (i == 2 || i == 3) continue;
    uint8_t x = i % kEntry == 0 ? uint8_t(set[i] | 0x80) : set[i];
    sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + x);
  }
  return sum;
}

// Whether b starts with an exFAT file entry set (in use or deleted) that has
// its stream and first name entry and whose checksum holds.
bool exfatSetStart(base::ByteSpan b) {
  if (b.size() < 3 * kEntry || (b[0] & 0x7F) != 0x05) return false;
  size_t count = b[1];
  if (count < 2 || count > 18 || (count + 1) * kEntry > b.size()) return false;
  if ((b[kEntry] & 0x7F) != 0x40 || (b[kEntry] & 0x80) != (b[0] & 0x80)) return false;
  if ((b[2 * kEntry] & 0x7F) != 0x41) return false;
  return setChecksum(b.first((count + 1) * kEntry)) == base::U16le(b, 2);
}

// Whether every entry of an exFAT cluster up to its end mark is of a kind a
// folder holds; end gets whether the end mark was seen.
bool exfatDirCluster(base::ByteSpan b, bool* end) {
  *end = false;
  for (size_t pos = 0; pos + kEntry <= b.size(); pos += kEntry) {
    uint8_t t = b[pos] & 0x7F;
    if (b[pos] == 0) {
      *end = true;
      return true;
    }
    if (t != 0x05 && t != 0x40 && t != 0x41 && t != 0x60 && t != 0x61) return false;
  }
  return true;
}

// Whether b (a cluster or its head) may be part of a lost exFAT folder: its
// entries are all of the kinds a folder holds, and a set whose checksum
// holds starts at some entry. Entry sets cross cluster boundaries, so a
// later cluster of a folder often starts with the tail of a set.
bool exfatLostStart(base::ByteSpan b) {
  bool end = false;
  if (!exfatDirCluster(b, &end)) return false;
  for (size_t pos = 0; pos + 3 * kEntry <= b.size() && b[pos] != 0; pos += kEntry)
    if (exfatSetStart(b.subspan(pos))) return true;
  return false;
}

// Where the entry set cut off by the end of folder bytes b starts (its file
// entry is among the last 18 entries and its count reaches past the end),
// or npos.
size_t exfatCutSet(base::ByteSpan b) {
  size_t n = b.size() / kEntry;
  for (size_t k = n > 18 ? n - 18 : 0; k < n; k++) {
    size_t pos = k * kEntry;
    if (b[pos] == 0) return std::string::npos;
    if ((b[pos] & 0x7F) != 0x05) continue;
    size_t count = b[pos + 1];
    if (count >= 2 && count <= 18 && k + count + 1 > n) return pos;
  }
  return std::string::npos;
}

// Whether tail continues the set cut off at the end of head: the set's
// missing entries are secondary entries at the start of tail, and the
// checksum over the whole set holds.
bool exfatJoins(base::ByteSpan head, size_t cut, base::ByteSpan tail) {
  size_t have = (head.size() - cut) / kEntry, count = head[cut + 1];
  size_t need = count + 1 - have;
  if (need * kEntry > tail.size()) return false;
  for (size_t k = 0; k < need; k++)
    if (!(tail[k * kEntry] & 0x40) || (tail[k * kEntry] & 0x80) != (head[cut] & 0x80)) return false;
  std::vector<uint8_t> set(head.begin() + long(cut), head.end());
  set.insert(set.end(), tail.begin(), tail.begin() + long(need * kEntry));
  return exfatSetStart(set);
}

// The first clusters of the subfolders that a folder's entries name.
std::vector<int64_t> subfolders(Volume& v, base::ByteSpan b) {
  std::vector<int64_t> out;
  bool exfat = v.FS() == vol::FsKind::ExFAT, fat32 = v.FS() == vol::FsKind::FAT32;
  for (size_t pos = 0; pos + kEntry <= b.size(); pos += kEntry) {
    base::ByteSpan e = b.subspan(pos, kEntry);
    if (e[0] == 0) break;
    int64_t first = -1;
    if (exfat) {
      if ((e[0] & 0x7F) == 0x05 && (base::U16le(e, 4) & 0x10) && pos + 2 * kEntry <= b.size() &&
          (b[pos + kEntry] & 0x7F) == 0x40)
        first = base::U32le(b.subspan(pos + kEntry, kEntry), 20);
    } else if (e[11] != 0x0F && (e[11] & 0x10) && e[0] != '.') {
      first = base::U16le(e, 26);
      if (fat32) first |= int64_t(base::U16le(e, 20)) << 16;
    }
    if (v.valid(first)) out.push_back(first);
  }
  return out;
}

// The clusters of a lost folder found at c: c and the free clusters after
// it that the walk did not reach and that read as folder entries (fits
// tells, and sets end at the folder's end mark), up to kMaxLostDir.
template <class Fits>
std::vector<int64_t> lostClusters(Walker& w, int64_t c, Fits fits) {
  Volume& v = w.v;
  std::vector<int64_t> list;
  for (int64_t x = c; v.valid(x) && !v.Bitmap.Used(x); x++) {
    if (x != c && (w.seen.count(x) || w.reached.count(x))) break;
    if (int64_t(list.size()) * v.ClusterSize >= kMaxLostDir) break;
    int64_t one[] = {x};
    std::vector<uint8_t> b = v.readClusters(one);
    bool end = false;
    if (b.empty() || !fits(b, x, &end)) break;
    list.push_back(x);
    if (end) break;
  }
  return list;
}

// A lost exFAT folder: clusters of folder entries; an empty one is not
// part of it.
std::vector<int64_t> exfatLostClusters(Walker& w, int64_t c) {
  return lostClusters(w, c, [](base::ByteSpan b, int64_t, bool* end) {
    return b[0] != 0 && exfatDirCluster(b, end);
  });
}

// A FAT folder's later part: clusters that read as later folder clusters,
// up to one that starts a folder.
std::vector<int64_t> fatLaterClusters(Walker& w, int64_t c) {
  const bool fat32 = w.v.FS() == vol::FsKind::FAT32;
  return lostClusters(w, c, [&](base::ByteSpan b, int64_t x, bool* end) {
    return !fatDirStart(b, x, fat32, nullptr) && fatLaterCluster(w.v, b, end);
  });
}

// The free clusters not reached by the walk that start a folder, ascending.
// The clusters of small listed files are passed over (a folder written over
// one of them would mean that file's bytes are gone), and so are the holes
// of a sparse image, without reading them. These keep the search short on
// volumes with many small deleted files or much never-written space.
std::vector<Lost> search(Walker& w) {
  Volume& v = w.v;
  const bool exfat = v.FS() == vol::FsKind::ExFAT, fat32 = v.FS() == vol::FsKind::FAT32;
  const int64_t cs = v.ClusterSize;
  const bool small = cs <= kSmallCluster;
  const int64_t head = std::min(cs, kHead);
  const int64_t perRead = small ? std::max<int64_t>(1, kChunk / cs) : 1;
  const int64_t base = v.clusterOff(2);
  const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
  std::sort(w.taken.begin(), w.taken.end());
  size_t t = 0;           // the first taken range that may lie ahead
  int64_t dataTo = -1;    // offsets below this are read without a look-up
  int64_t holeTo = -1;    // the end of the last hole looked up
  std::vector<uint8_t> buf(size_t(small ? perRead * cs : head));
  std::vector<Lost> out;
  bool stop = false;
  v.Bitmap.FreeRuns([&](int64_t first, int64_t count) {
    const int64_t end = first + count;
    for (int64_t c = first; c < end && !stop;) {
      while (t < w.taken.size() && w.taken[t].second <= c) t++;
      if (t < w.taken.size() && w.taken[t].first <= c) {
        c = w.taken[t].second;
        continue;
      }
      if (int64_t off = v.clusterOff(c); off >= dataTo) {
        int64_t d = off < holeTo ? holeTo : v.dataFrom(off);
        holeTo = d;
        if (int64_t skip = 2 + (d - base) / cs; skip > c) {
          c = skip;
          continue;
        }
        dataTo = off + kChunk;
      }
      int64_t n = std::min(perRead, end - c);
      if (t < w.taken.size()) n = std::min(n, w.taken[t].first - c);
      v.readInto(v.clusterOff(c), base::MutableByteSpan(buf.data(), size_t(small ? n * cs : head)));
      for (int64_t k = 0; k < n && !stop; k++) {
        int64_t x = c + k;
        base::ByteSpan b(buf.data() + (small ? k * cs : 0), size_t(head));
        int64_t parent = -1;
        bool later = false, ended = false;
        if (!(exfat ? exfatLostStart(b) : fatDirStart(b, x, fat32, &parent))) {
          if (exfat || !fatLaterCluster(v, b, &ended)) continue;
          later = true;
        }
        if (w.seen.count(x) || w.reached.count(x)) continue;
        out.push_back({x, parent, {}, false, -1, later});
        stop = out.size() >= kMaxLost;
      }
      c += n;
      stop = stop || std::chrono::steady_clock::now() > deadline || base::Done(w.ctx);
    }
    return !stop;
  });
  return out;
}

// Joins lost exFAT folders whose last cluster ends inside an entry set to
// the lost folder whose first cluster holds the rest of that set, when the
// set's checksum proves it and only one folder fits. The search is bounded:
// few folders end inside a set and few start with one's tail.
void joinCutSets(Volume& v, std::vector<Lost>& lost) {
  constexpr size_t kMaxTries = 1000000;
  const size_t cs = size_t(v.ClusterSize);
  std::vector<size_t> tails;
  std::vector<std::vector<uint8_t>> tailBytes;
  for (size_t i = 0; i < lost.size(); i++) {
    if (lost[i].inside || lost[i].clusters.empty()) continue;
    int64_t one[] = {lost[i].clusters.front()};
    std::vector<uint8_t> b = v.readClusters(one);
    if (b.size() < kEntry || (b[0] & 0x7F) == 0x05 || !(b[0] & 0x40)) continue;
    tails.push_back(i);
    tailBytes.push_back(std::move(b));
  }
  if (tails.empty()) return;
  size_t tries = 0;
  for (size_t i = 0; i < lost.size() && tries < kMaxTries; i++) {
    Lost& l = lost[i];
    // A joined folder may end inside a set again.
    while (!l.inside && !l.clusters.empty() && tries < kMaxTries) {
      int64_t last[] = {l.clusters.back()};
      std::vector<uint8_t> head = v.readClusters(last);
      if (head.size() < cs) break;
      size_t cut = exfatCutSet(head);
      if (cut == std::string::npos) break;
      size_t match = lost.size();
      int matches = 0;
      for (size_t t = 0; t < tails.size() && tries < kMaxTries; t++, tries++) {
        size_t j = tails[t];
        if (j == i || lost[j].inside) continue;
        if (exfatJoins(head, cut, tailBytes[t])) match = j, matches++;
      }
      if (matches != 1) break;
      lost[match].inside = true;
      l.clusters.insert(l.clusters.end(), lost[match].clusters.begin(), lost[match].clusters.end());
    }
  }
}

}  // namespace

void takeClusters(Walker& w, const found::File& f) {
  const int64_t cs = w.v.ClusterSize, base = w.v.clusterOff(2);
  int64_t n = 0;
  for (const found::Extent& e : f.Extents) n += (e.Len + cs - 1) / cs;
  if (n > kTakenMax) return;
  for (const found::Extent& e : f.Extents)
    if (e.Len > 0 && e.Off >= base)
      w.taken.emplace_back(2 + (e.Off - base) / cs, 2 + (e.Off + e.Len - 1 - base) / cs + 1);
}

base::Status lostFolders(Walker& w) {
  Volume& v = w.v;
  const bool exfat = v.FS() == vol::FsKind::ExFAT;
  std::vector<Lost> lost = search(w);
  if (base::Error e = base::Check(w.ctx)) return e;
  if (lost.empty()) return {};

  std::unordered_map<int64_t, size_t> at;
  for (size_t i = 0; i < lost.size(); i++) at[lost[i].c] = i;
  // Which lost folders the others' entries name, and (exFAT) which are only
  // the later clusters of another one.
  for (size_t i = 0; i < lost.size(); i++) {
    Lost& l = lost[i];
    if (l.inside) continue;
    std::vector<uint8_t> b;
    if (exfat) {
      l.clusters = exfatLostClusters(w, l.c);
      b = v.readClusters(l.clusters);
    } else if (l.later) {
      // Only the head was looked at in the search; the whole cluster decides.
      l.clusters = fatLaterClusters(w, l.c);
      l.inside = l.clusters.empty();
      b = v.readClusters(l.clusters);
    } else {
      b = deletedDir(v, l.c, &l.clusters);
    }
    for (int64_t x : l.clusters)
      if (auto it = at.find(x); x != l.c && it != at.end()) lost[it->second].inside = true;
    for (int64_t sub : subfolders(v, b))
      if (auto it = at.find(sub); it != at.end() && it->second != i) lost[it->second].ref = int64_t(i);
  }

  if (exfat) joinCutSets(v, lost);

  std::unordered_map<int64_t, std::string> paths;
  w.paths = &paths;
  auto parentOf = [&](const Lost& l) -> int64_t {
    if (l.ref >= 0) return l.ref;
    if (auto it = at.find(l.parent); it != at.end() && lost[it->second].c != l.c)
      return int64_t(it->second);
    return -1;
  };
  auto walk = [&](Lost& l, const std::string& path) -> base::Status {
    w.seen.insert(l.c);
    paths[l.c] = path;
    if (exfat) return exfatDir(w, l.clusters, path, true, 1);
    w.reached.insert(l.clusters.begin(), l.clusters.end());
    return fatDir(w, v.readClusters(l.clusters), path, true, 1);
  };
  // Parents before their children: a child whose parent was walked and did
  // not name it goes under the parent as "Folder <first cluster>".
  for (bool more = true; more;) {
    more = false;
    for (Lost& l : lost) {
      if (l.inside || w.seen.count(l.c)) continue;
      int64_t p = parentOf(l);
      std::string path = found::LostFolder(l.c);
      if (p >= 0) {
        if (!w.seen.count(lost[size_t(p)].c)) continue;
        path = join(paths[lost[size_t(p)].c], "Folder " + std::to_string(l.c));
      }
      if (base::Status st = walk(l, path); !st) return st;
      more = true;
    }
  }
  // Folders whose parents never came (a loop): at the top.
  for (Lost& l : lost) {
    if (l.inside || w.seen.count(l.c)) continue;
    if (base::Status st = walk(l, found::LostFolder(l.c)); !st) return st;
  }
  w.paths = nullptr;
  return {};
}

}  // namespace fatfs
