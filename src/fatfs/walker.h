// The state of one directory walk and the two folder readers that share it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "found/filesystem.h"

namespace fatfs {

class Volume;

// Folders nested deeper than this are not walked.
inline constexpr int kMaxDepth = 40;

struct Walker {
  Volume& v;
  base::Context ctx;
  const found::ProgressFn& progress;  // may be empty
  const found::AddFn& add;
  std::unordered_set<int64_t> seen;  // first clusters of folders already walked
  int64_t dirs = 0;                  // folders visited
  // Clusters of deleted exFAT folders already walked (a folder's later
  // clusters may look like the start of a lost one).
  std::unordered_set<int64_t> reached;
  // When set, the path of every subfolder walked, by first cluster.
  std::unordered_map<int64_t, std::string>* paths = nullptr;
  // Cluster ranges [first, end) that listed files lie on; the lost-folder
  // search passes over them.
  std::vector<std::pair<int64_t, int64_t>> taken;

  // Counts a folder, reports progress every 16, and returns cancellation.
  base::Error tick();
};

// Walks one FAT folder given as its bytes; deleted says the folder itself is
// deleted (then every file in it counts as deleted).
base::Status fatDir(Walker& w, std::vector<uint8_t> b, const std::string& dir, bool deleted,
                    int depth);
// Walks one exFAT folder given as its clusters.
base::Status exfatDir(Walker& w, const std::vector<int64_t>& clusters, const std::string& dir,
                      bool deleted, int depth);

// Whether a FAT folder cluster starts at b: a "." folder entry pointing at
// cluster c itself, then a ".." folder entry. parent gets the ".." cluster.
bool fatDirStart(base::ByteSpan b, int64_t c, bool fat32, int64_t* parent);
// A deleted FAT folder found by its first cluster c: c and the free clusters
// after it, up to the folder's end mark, the start of another folder or
// 2 MiB; empty when c does not start a folder.
std::vector<uint8_t> deletedDir(Volume& v, int64_t c);

// Notes the clusters a listed file's extents cover in w.taken.
void takeClusters(Walker& w, const found::File& f);

// Searches the free clusters the walk did not reach for folders whose own
// entries are gone, and walks them under "Lost folders" (bounded in time
// and count). Only cancellation ends it with an error.
base::Status lostFolders(Walker& w);

}  // namespace fatfs
