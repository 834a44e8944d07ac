/*
 * Builds one Stream from the pieces of a single attribute: a resident piece is taken as the value,
 * and otherwise the runs of the nonresident pieces are concatenated in VCN order.
 */
#include "ntfs/stream.h"

#include <algorithm>
#include <limits>

namespace ntfs {

Stream joinPieces(std::vector<Attr>& pieces) {
  Stream s;
  if (pieces.empty()) return s;
  s.found = true;
  for (const Attr& p : pieces) {
    if (!p.resident) continue;
    s.resident = p.value;
    s.realSize = p.realSize;
    s.compressed = p.compressed;
    s.encrypted = p.encrypted;
    return s;
  }
  auto byVcn = [](const Attr& a, const Attr& b) { return a.startVCN < b.startVCN; };
  if (!std::is_sorted(pieces.begin(), pieces.end(), byVcn))
    std::stable_sort(pieces.begin(), pieces.end(), byVcn);
  int64_t next = 0;
  for (const Attr& p : pieces) {
    if (p.startVCN == 0) {
      s.realSize = p.realSize;
      s.compressed = p.compressed;
      s.encrypted = p.encrypted;
    }
    if (p.startVCN < next) continue;
    // With 4 KiB-free example pieces covering VCNs 0..9 and 15..20, next becomes 10 after the
    // first piece, then a filler run {10, -1, 5} is added, which readRuns reads as zeros.
    if (p.startVCN > next) s.runs.push_back({next, -1, p.startVCN - next});
    s.runs.insert(s.runs.end(), p.runs.begin(), p.runs.end());
    // A last VCN equal to the int64 maximum is kept as it is so that next cannot overflow.
    next = p.lastVCN == std::numeric_limits<int64_t>::max() ? p.lastVCN : p.lastVCN + 1;
  }
  return s;
}

}  // namespace ntfs
