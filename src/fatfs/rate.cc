// Placing a file's data on the volume and rating how much of it survives.
#include "fatfs/volume.h"

namespace fatfs {

namespace {

int64_t ClustersFor(int64_t size, int64_t clusterSize) {
  // Rounds up, so a size of 4097 with 4096-byte clusters needs 2 clusters, and a size of 0 needs
  // none.
  return size <= 0 ? 0 : (size - 1) / clusterSize + 1;
}

// One extent per run of consecutive cluster numbers, in chain order.
template <class Fn>
void ForRuns(const std::vector<int64_t>& ch, Fn fn) {
  size_t i = 0;
  while (i < ch.size()) {
    size_t j = i + 1;
    while (j < ch.size() && ch[j] == ch[j - 1] + 1) j++;
    // The chain 5,6,7,10 gives fn(5,3) and then fn(10,1).
    fn(ch[i], int64_t(j - i));
    i = j;
  }
}

}  // namespace

void Volume::rateIfUnknown(found::File& f) const {
  if (unknown_.empty()) return;
  bool unknown = false;
  for (const found::Extent& e : f.Extents) {
    if (e.Off < geo_.dataStart || e.Len <= 0) continue;
    // Cluster numbering starts at 2 at dataStart. An extent at dataStart that is one byte longer
    // than a cluster covers clusters 2 to 3.
    int64_t first = (e.Off - geo_.dataStart) / ClusterSize + 2;
    int64_t last = (e.Off + e.Len - 1 - geo_.dataStart) / ClusterSize + 2;
    // If one extent touches an unknown cluster, the whole file is marked unknown.
    unknown = unknown || unknownIn(first, last - first + 1);
  }
  if (!unknown) return;
  f.Chance = found::Chance::Unknown;
  f.Note = unknownNote_;
}

bool Volume::contiguous(found::File& f, int64_t first) const {
  int64_t n = ClustersFor(f.Size, ClusterSize);
  // The last valid cluster number is clusters+1, so the run must end at or before it.
  if (first < 0 || first + n > geo_.clusters + 2) return false;
  f.Extents = {{clusterOff(first), n * ClusterSize}};
  f.RateClusters(Bitmap.UsedIn(first, n), n);
  rateIfUnknown(f);
  return true;
}

bool Volume::liveChain(found::File& f, int64_t first) {
  int64_t n = ClustersFor(f.Size, ClusterSize);
  std::vector<int64_t> ch = chain(first, n);
  // The chain must be exactly n clusters long, and this path gives no rating.
  if (int64_t(ch.size()) != n) return false;
  f.Extents.clear();
  ForRuns(ch, [&](int64_t c, int64_t len) {
    f.Extents.push_back({clusterOff(c), len * ClusterSize});
  });
  return true;
}

bool Volume::followChain(found::File& f, int64_t first) {
  int64_t n = ClustersFor(f.Size, ClusterSize);
  std::vector<int64_t> ch = chain(first, n);
  // A chain that is too short falls back to a contiguous reading from the first cluster.
  if (int64_t(ch.size()) < n) return deletedRun(f, first);
  f.Extents.clear();
  int64_t used = 0;
  ForRuns(ch, [&](int64_t c, int64_t len) {
    f.Extents.push_back({clusterOff(c), len * ClusterSize});
    used += Bitmap.UsedIn(c, len);
  });
  f.RateClusters(used, n);
  rateIfUnknown(f);
  return true;
}

}  // namespace fatfs
