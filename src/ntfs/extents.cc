/*
 * Maps a stream's runs onto byte extents, stopping at the clusters the file size needs, and feeds
 * the used and total cluster counts to RateClusters.
 */
#include "ntfs/extents.h"

#include <algorithm>
#include <limits>


namespace ntfs {

bool toExtents(found::File& f, std::span<const Run> runs, const vol::Bitmap& bm,
               int64_t clusterSize, int64_t totalClusters) {
  if (f.Size < 0 || f.Size > std::numeric_limits<int64_t>::max() - clusterSize) return false;
  // This rounds up; for example, 5000 bytes in 4096-byte clusters need 2 clusters.
  int64_t need = f.Size / clusterSize + (f.Size % clusterSize != 0);
  int64_t total = 0, used = 0;
  f.Extents.clear();
  for (const Run& r : runs) {
    if (need <= 0) break;
    int64_t k = std::min(r.n, need);
    if (k <= 0) continue;
    // Sparse clusters add to neither count.
    if (r.lcn < 0) {
      f.Extents.push_back({-1, k * clusterSize});
    } else {
      if (r.lcn >= totalClusters || k > totalClusters - r.lcn) return false;
      f.Extents.push_back({r.lcn * clusterSize, k * clusterSize});
      total += k;
      used += bm.UsedIn(r.lcn, k);
    }
    need -= k;
  }
  // Clusters no run covers count as both total and used.
  if (need > 0) {
    f.Extents.push_back({-1, need * clusterSize});
    total += need;
    used += need;
  }
  f.RateClusters(used, total);
  return true;
}

}  // namespace ntfs
