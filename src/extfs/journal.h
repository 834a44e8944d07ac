// The journal's history: which older copies of which volume blocks the log
// still holds, by transaction. The log is a ring; a transaction is taken
// only when the block after its last copied block is again one of its own
// (another descriptor, a revoke or its commit block), so a transaction that
// a later one partly overwrote is left out. Copies are read on demand,
// checked against their tag's checksum and unescaped.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "extfs/jbd2.h"
#include "extfs/map.h"
#include "vol/device.h"

namespace extfs {

class Journal {
 public:
  struct Copy {
    uint32_t seq = 0;
    uint32_t pos = 0;  // journal block of the copy
    Tag tag;
  };

  // Reads the journal whose blocks are runs (journal block = logical block)
  // on dev; every block of the log is looked at once, in large reads.
  static base::Result<Journal> Load(vol::ReaderAt& dev, std::vector<Run> runs, uint32_t blockSize,
                                    const base::Context& ctx);

  const JournalSuper& super() const { return js_; }
  // The copies of a volume block, oldest transaction first; null when none.
  const std::vector<Copy>* copies(uint64_t block) const;
  const std::unordered_map<uint64_t, std::vector<Copy>>& all() const { return copies_; }
  // The copy's bytes as the volume held them, or empty when it cannot be
  // read or fails its checksum.
  std::vector<uint8_t> read(const Copy& c) const;
  // Whether the copy belongs to a transaction the volume has not yet
  // written back (the log was not replayed: mounted now, or not unmounted).
  bool pending(const Copy& c) const { return js_.start != 0 && int32_t(c.seq - js_.sequence) >= 0; }

  size_t transactions() const { return transactions_; }
  int64_t oldestCommit() const { return oldestCommit_; }  // Unix seconds, 0 when none

 private:
  Journal(vol::ReaderAt& dev, std::vector<Run> runs, JournalSuper js)
      : dev_(&dev), runs_(std::move(runs)), js_(js) {}
  // The volume block holding journal block pos, or -1.
  int64_t physical(uint64_t pos) const;

  vol::ReaderAt* dev_;
  std::vector<Run> runs_;
  // Per journal block: 0 not yet checked, 1 the copy holds, 2 it fails its
  // checksum (each copy is checked once however often it is read).
  mutable std::vector<uint8_t> checked_;
  JournalSuper js_;
  std::unordered_map<uint64_t, std::vector<Copy>> copies_;
  size_t transactions_ = 0;
  int64_t oldestCommit_ = 0;
};

}  // namespace extfs
