// The tables one NTFS scan builds and drops: candidate files, folders,
// extension pieces, the emptied Recycle Bin's index, and resolved paths.
// Internal to the package.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "base/time.h"
#include "ntfs/record.h"

namespace ntfs {

// Copies of resident file contents, kept in large blocks for the scan's
// lifetime so each candidate needs no buffer of its own.
class ByteArena {
 public:
  base::ByteSpan copy(base::ByteSpan b);

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t used_ = 0;
  size_t cap_ = 0;
};

// A file record kept between the two passes.
struct Cand {
  bool live = false;
  int64_t rec = 0;
  base::Text name;  // shared with its found file
  int64_t parent = 0;
  uint16_t pseq = 0;
  base::Time created;
  base::Time modified;
  std::vector<Attr> pieces;   // unnamed $DATA from the base record; values in the arena
  std::vector<Attr> streams;  // named $DATA (alternate data streams), the same way
  bool hasList = false;
};

struct DirInfo {
  base::Text name;
  int64_t parent = 0;
  uint16_t pseq = 0;
  uint16_t seq = 0;
  bool inUse = false;
};

// The texts are shared by the folder's files (real is p itself when the two
// are the same).
struct DPath {
  base::Text p;     // shown to the user
  base::Text real;  // where it is on the volume
  bool recycled = false;
};

struct RbInfo {
  std::string path;
  base::Time deleted;
};

struct ScanTables {
  std::unordered_map<int64_t, DirInfo> dirs;
  std::unordered_map<int64_t, std::vector<Attr>> extPieces;   // unnamed $DATA by base record
  std::unordered_map<int64_t, std::vector<Attr>> extStreams;  // named $DATA by base record
  std::unordered_map<std::string, RbInfo> recycleIndex;
  std::unordered_map<int64_t, base::Text> override;
  std::unordered_map<int64_t, DPath> paths;
  std::deque<Cand> cands;  // in record order; a deque never moves what it holds
  ByteArena arena;

  // Folder paths of emptied Recycle Bin folders, before any path is resolved.
  void buildOverrides();
  // The folder rec as referenced with sequence number seq; null when the
  // chain is broken there. The result lives as long as the tables.
  const DPath* pathOf(int64_t rec, uint16_t seq, int depth);
};

}  // namespace ntfs
