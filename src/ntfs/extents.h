// Turning a deleted file's run list into byte extents on the volume and
// rating its chance from the cluster bitmap.
#pragma once

#include <cstdint>
#include <span>

#include "found/file.h"
#include "ntfs/runs.h"
#include "vol/bitmap.h"

namespace ntfs {

// Fills f.Extents for the first ceil(f.Size / cluster size) clusters of
// runs, with a zero-filled extent for clusters no run covers, and rates
// f.Chance (with f.Note for "partial" and "lost") by how many of its
// clusters the bitmap shows in use. Returns false (drop the file) when a
// run points outside the volume or the size is beyond any volume.
bool toExtents(found::File& f, std::span<const Run> runs, const vol::Bitmap& bm,
               int64_t clusterSize, int64_t totalClusters);

}  // namespace ntfs
