// A deleted file whose chain is gone, read around clusters in use and around
// the runs of other deleted files.
//
// FAT allocators hand out the next free clusters, skipping those in use, so
// a file written while live files sat in its way lies in the free clusters
// from its first one on. The same holds for files that were live then and
// are deleted now: a run that reaches another deleted file's first cluster
// most likely went around that file. The same space looks the same when the
// clusters in the way came after the file was deleted and overwrote it. The
// file's own format, where the carving validators know it, tells the two
// apart; where it cannot, the reading is taken without calling it good.
#include <algorithm>
#include <cstdint>
#include <span>

#include "carve/carve.h"
#include "fatfs/volume.h"
#include "found/content.h"

namespace fatfs {

namespace {

// Clusters looked at past the file's own count when skipping those in the way.
constexpr int64_t kMaxSkipped = 65536;

const char kAroundNote[] =
    "It was read from the free space around files written later or before it: parts of it may "
    "belong to other files.";
const char kSharedNote[] =
    "Another deleted file started at the same place: its space may hold that file's bytes.";

carve::Fit CheckReading(vol::ReaderAt& dev, const found::File& f, int64_t slack) {
  found::ExtentReader r(&dev, f.Extents, f.Size);
  return carve::Check(r, f.Size, slack);
}

int64_t ClustersFor(int64_t size, int64_t cs) { return size <= 0 ? 0 : (size - 1) / cs + 1; }

}  // namespace

bool Volume::deletedRun(found::File& f, int64_t first, const Claims* claims) {
  if (!contiguous(f, first)) return false;
  settleRun(f, first, claims);
  return true;
}

void Volume::settleRun(found::File& f, int64_t first, const Claims* claims) {
  const int64_t n = ClustersFor(f.Size, ClusterSize);
  if (n < 1 || Bitmap.Used(first)) return;

  // The claims that start at cluster c.
  auto at = [&](int64_t c) {
    auto lo = std::lower_bound(claims->begin(), claims->end(), std::pair<int64_t, int64_t>{c, INT64_MIN});
    auto hi = lo;
    while (hi != claims->end() && hi->first == c) ++hi;
    return std::span(lo, hi);
  };
  // The end of the longest run another deleted file claims from c, or c.
  // A file whose first cluster is in use again claims nothing.
  auto claimedTo = [&](int64_t c) {
    int64_t end = c;
    if (!claims || c == first || Bitmap.Used(c)) return end;
    for (auto [start, size] : at(c)) end = std::max(end, c + ClustersFor(size, ClusterSize));
    return end;
  };
  // Another deleted file of another size starting at the same cluster: one
  // of the two was written over the other.
  bool shared = false;
  if (claims)
    for (auto [start, size] : at(first)) shared = shared || size != f.Size;
  const int64_t used = Bitmap.UsedIn(first, n);
  bool claimed = false;
  for (int64_t c = first + 1; c < first + n && !claimed; c++) claimed = claimedTo(c) > c;
  if (used == 0 && !claimed && !shared) return;

  // The free clusters from first on, as runs; with claimsToo, also without
  // the runs other deleted files claim. Empty when there are not enough.
  auto around = [&](bool claimsToo) {
    std::vector<found::Extent> out;
    int64_t got = 0;
    for (int64_t c = first; got < n && valid(c) && c - first < n + kMaxSkipped;) {
      if (int64_t to = claimsToo ? claimedTo(c) : c; to > c) {
        c = to;
        continue;
      }
      if (Bitmap.Used(c)) {
        c++;
        continue;
      }
      int64_t off = clusterOff(c);
      if (!out.empty() && out.back().Off + out.back().Len == off)
        out.back().Len += ClusterSize;
      else
        out.push_back({off, ClusterSize});
      got++;
      c++;
    }
    if (got < n) out.clear();
    return out;
  };
  auto fit = [&](const std::vector<found::Extent>& ex) {
    if (ex.empty()) return carve::Fit::Invalid;
    found::File r = f;
    r.Extents = ex;
    return CheckReading(*dev_, r, ClusterSize);
  };
  // Readings: the run, around clusters in use, and around those and the
  // runs of other deleted files. A reading around them that the format's
  // validator accepts, where it does not accept the run, is kept and good.
  std::vector<found::Extent> skipUsed = used > 0 ? around(false) : std::vector<found::Extent>{};
  std::vector<found::Extent> skipAll = claimed ? around(true) : std::vector<found::Extent>{};
  carve::Fit run = CheckReading(*dev_, f, ClusterSize);
  carve::Fit fitUsed = fit(skipUsed), fitAll = fit(skipAll);
  const bool skipValid = fitAll == carve::Fit::Valid || fitUsed == carve::Fit::Valid;
  // Without a validator: a file written around live data sat in gaps that
  // were free then, so what other deleted files claim there is older than
  // it; with nothing in use in its way, the claims are what it went around.
  bool preferUsed = fitUsed == carve::Fit::Valid || (fitAll != carve::Fit::Valid && used > 0) || skipAll.empty();
  const std::vector<found::Extent>& skip = preferUsed && !skipUsed.empty() ? skipUsed : skipAll;
  if (skipValid && run != carve::Fit::Valid) {
    // Only free clusters nobody else claims, and the format holds together.
    f.Extents = skip;
    f.RateClusters(0, n);
    f.Note.clear();
  } else if (run == carve::Fit::Valid && !skipValid) {
    // The run holds together: what lies in its way came later, or is stale.
    f.RateClusters(used, n);
  } else if ((run == carve::Fit::Unknown || run == carve::Fit::Valid) && !skip.empty()) {
    // Nothing tells the readings apart: take the allocator's, around
    // everything in the way, without calling it good.
    f.Extents = skip;
    f.RateClusters(1, n);
    f.Note = kAroundNote;
  } else if (used == 0) {
    // Another file claims part of the run, or its start, and no reading
    // can be proven.
    f.RateClusters(1, n);
    f.Note = claimed ? kAroundNote : kSharedNote;
  }
  rateIfUnknown(f);
}

}  // namespace fatfs
