// A data stream assembled from the pieces of an attribute that may lie in
// several records (one piece per record, each covering a VCN range).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "ntfs/record.h"
#include "ntfs/runs.h"

namespace ntfs {

struct Stream {
  std::vector<Run> runs;
  int64_t realSize = -1;  // -1 when no piece starts at VCN 0
  // Resident data, pointing into the buffer the winning piece came from.
  std::optional<base::ByteSpan> resident;
  // Keeps alive the extension record that resident points into, when that
  // is not a buffer the caller holds.
  std::shared_ptr<const std::vector<uint8_t>> keep;
  bool compressed = false;
  bool encrypted = false;
  bool found = false;  // false when there was no piece at all
};

// Joins pieces into one stream. The first resident piece wins outright.
// Otherwise the pieces are sorted by start VCN (stable; the caller's list
// is reordered), overlapping pieces are skipped, gaps become sparse filler
// runs, and the size and flags come from the piece at VCN 0.
Stream joinPieces(std::vector<Attr>& pieces);

}  // namespace ntfs
