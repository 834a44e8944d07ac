// A deleted file whose chain is gone, read around clusters in use.
//
// FAT allocators hand out the next free clusters, skipping those in use, so
// a file written while live files sat in its way lies in the free clusters
// from its first one on. The same space looks the same when the clusters in
// use came after the file was deleted and overwrote it. The file's own
// format, where the carving validators know it, tells the two apart.
#include "carve/carve.h"
#include "fatfs/volume.h"
#include "found/content.h"

namespace fatfs {

namespace {

// Clusters looked at past the file's own count when skipping those in use.
constexpr int64_t kMaxSkipped = 65536;

const char kAroundNote[] =
    "It was read from the free space around files written later or before it: parts of it may "
    "belong to other files.";

carve::Fit CheckReading(vol::ReaderAt& dev, const found::File& f, int64_t slack) {
  found::ExtentReader r(&dev, f.Extents, f.Size);
  return carve::Check(r, f.Size, slack);
}

}  // namespace

bool Volume::deletedRun(found::File& f, int64_t first) {
  if (!contiguous(f, first)) return false;
  int64_t n = f.Size <= 0 ? 0 : (f.Size - 1) / ClusterSize + 1;
  if (n <= 1 || Bitmap.Used(first) || Bitmap.UsedIn(first, n) == 0) return true;

  // The free clusters from first on, as runs.
  found::File around = f;
  around.Extents.clear();
  int64_t got = 0;
  for (int64_t c = first; got < n && valid(c) && c - first < n + kMaxSkipped; c++) {
    if (Bitmap.Used(c)) continue;
    int64_t off = clusterOff(c);
    if (!around.Extents.empty() && around.Extents.back().Off + around.Extents.back().Len == off)
      around.Extents.back().Len += ClusterSize;
    else
      around.Extents.push_back({off, ClusterSize});
    got++;
  }
  if (got < n) return true;

  carve::Fit run = CheckReading(*dev_, f, ClusterSize);
  carve::Fit skip = CheckReading(*dev_, around, ClusterSize);
  if (skip == carve::Fit::Valid && run != carve::Fit::Valid) {
    // Only free clusters, and the format holds together.
    f.Extents = std::move(around.Extents);
    f.RateClusters(0, n);
    f.Note.clear();
  } else if (skip == carve::Fit::Unknown || (skip == carve::Fit::Valid && run == carve::Fit::Valid)) {
    // Nothing tells the readings apart: take the allocator's, without
    // calling it good.
    f.Extents = std::move(around.Extents);
    f.RateClusters(1, n);
    f.Note = kAroundNote;
  }
  rateIfUnknown(f);
  return true;
}

}  // namespace fatfs
