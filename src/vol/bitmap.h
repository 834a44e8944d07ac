// A volume's cluster allocation map. Cluster First+x is bit x%8 (least
// significant first) of byte x/8 of Bits; a set bit means "in use".
// Clusters outside the map count as used.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vol {

struct Bitmap {
  std::vector<uint8_t> Bits;
  int64_t First = 0;        // cluster number of bit 0 (2 on FAT/exFAT, 0 on NTFS)
  int64_t Clusters = 0;     // clusters the map covers
  int64_t ClusterSize = 0;  // bytes per cluster
  int64_t Base = 0;         // byte offset of cluster First within the volume

  bool Used(int64_t c) const;
  // How many of the clusters c .. c+n-1 are used.
  int64_t UsedIn(int64_t c, int64_t n) const;
  // Calls fn(first, count) for each maximal run of free clusters, ascending,
  // with absolute cluster numbers; stops when fn returns false.
  void FreeRuns(const std::function<bool(int64_t first, int64_t count)>& fn) const;
};

}  // namespace vol
