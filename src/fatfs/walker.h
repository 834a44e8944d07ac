// The state of one directory walk and the two folder readers that share it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/context.h"
#include "base/result.h"
#include "fatfs/volume.h"
#include "found/filesystem.h"

namespace fatfs {

// Folders nested deeper than this are not walked.
inline constexpr int kMaxDepth = 40;

struct Walker {
  Volume& v;
  base::Context ctx;
  const found::ProgressFn& progress;  // may be empty
  std::unordered_set<int64_t> seen;  // first clusters of folders already walked
  int64_t dirs = 0;                  // folders visited
  // Clusters of deleted folders already walked (a folder's later clusters
  // may look like the start of a lost one).
  std::unordered_set<int64_t> reached;
  // When set, the path of every subfolder walked, by first cluster.
  std::unordered_map<int64_t, std::string>* paths = nullptr;
  // Cluster ranges [first, end) that listed files lie on; the lost-folder
  // search passes over them.
  std::vector<std::pair<int64_t, int64_t>> taken;
  // The files found, in order, listed once the walk (lost folders
  // included) has seen every deleted file: the data of one whose chain is
  // gone (first > 0) is placed then against the runs the others claim.
  struct Pending {
    found::File f;
    int64_t first;
  };
  std::deque<Pending> pending;  // grows without moving what it holds
  Volume::Claims claims;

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
// 2 MiB; empty when c does not start a folder. clusters, when given, gets
// the clusters read.
std::vector<uint8_t> deletedDir(Volume& v, int64_t c, std::vector<int64_t>* clusters = nullptr);
// Whether b (a FAT folder cluster, or its head) reads as a later cluster of
// a folder: every entry up to the end mark (0x00; ended says it was seen)
// is one a file system writes (long-name parts whose checksums agree, legal
// 8.3 names, sane attributes, dates, first cluster and size), at least two
// slots are used and one holds a deleted file. Long-name parts at its start
// or end may belong to a short entry in another cluster.
bool fatLaterCluster(const Volume& v, base::ByteSpan b, bool* ended);

// Notes the clusters a listed file's extents cover in w.taken.
void takeClusters(Walker& w, const found::File& f);

// Searches the free clusters the walk did not reach for folders whose own
// entries are gone, and walks them under "Lost folders" (bounded in time
// and count). Only cancellation ends it with an error.
base::Status lostFolders(Walker& w);

}  // namespace fatfs
