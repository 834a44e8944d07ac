// The state of one directory walk and the two folder readers that share it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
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

}  // namespace fatfs
