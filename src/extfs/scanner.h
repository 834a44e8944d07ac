// The scan of an ext volume, in passes over one shared state: the live
// folder tree, the inode tables (deleted inodes, and ext2's maps kept in
// them), the journal's older copies of inode-table blocks (the newest copy
// of each deleted inode that still mapped its data), the older copies of
// folder blocks (names and folders), and then the files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extfs/dir.h"
#include "extfs/volume.h"

namespace extfs {

class Scanner {
 public:
  Scanner(Volume& v, const base::Context& ctx, const found::ProgressFn& progress, const found::AddFn& add)
      : v_(v), sb_(v.sb_), ctx_(ctx), progress_(progress), add_(add) {}
  base::Status Run();

  // How new a version is: a journal copy's sequence; the volume's own
  // blocks are newer than any copy. Names count twice as fine (sequence x 2),
  // so that an entry left in the slack of a copy ranks just below the live
  // entries of that copy.
  using Age = int64_t;
  static constexpr Age kNow = INT64_MAX;

 private:
  struct Candidate {
    Inode in;
    Age age = 0;
    std::vector<extfs::Run> runs;
  };
  struct Name {
    Age age = -1;
    uint32_t parent = 0;
    std::string name;
  };

  base::Status walkLive();
  void readDir(uint32_t ino, const Inode& in, Age age, std::vector<DirEntry>& out,
               std::vector<uint64_t>* blocks);
  base::Status readTables();
  void tableBlock(uint32_t firstIno, base::ByteSpan b, Age age, bool now);
  base::Status journalTables();
  void mapCandidates();
  void journalDirs();
  void dirBlock(uint64_t blk, base::ByteSpan b, Age age);
  void emit();
  void emitLive(uint32_t ino, const std::string& dir, const std::string& name);
  void record(uint32_t ino, uint32_t parent, const std::string& name, Age age);
  std::string folderOf(uint32_t dir, int depth = 0);
  // Blocks of the runs that a newer candidate also claims.
  void rateClaims();
  BlockFetch historyFetch() const;
  void notices();

  Volume& v_;
  const Super& sb_;
  const base::Context& ctx_;
  const found::ProgressFn& progress_;
  const found::AddFn& add_;

  std::unordered_map<uint32_t, std::string> livePath_;   // live folder -> path
  std::unordered_map<uint64_t, uint32_t> owner_;         // folder block -> folder inode
  std::unordered_map<uint32_t, Candidate> cands_;        // deleted inode -> version with data
  std::unordered_map<uint32_t, int64_t> deleted_;        // deleted file inode -> deletion time
  std::unordered_map<uint32_t, Name> names_;             // inode -> newest name
  std::unordered_map<uint32_t, std::string> folders_;    // resolved folder paths
  std::unordered_map<uint32_t, int64_t> claimed_;        // candidate -> blocks a newer one claims
  std::map<uint64_t, std::pair<uint64_t, uint32_t>> tables_;  // table start -> (end, first inode)
  size_t emitted_ = 0;
};

}  // namespace extfs
