// NTFS run lists: where the clusters of a non-resident attribute lie.
//
// A run list is a sequence of runs, each a header byte followed by a length
// field and an offset field:
//   header   low 4 bits: width L of the length field (1..8 bytes)
//            high 4 bits: width O of the offset field (0..8 bytes)
//   length   L bytes, unsigned cluster count
//   offset   O bytes, signed delta from the previous run's first cluster
//            (the first run's delta is from cluster 0); O = 0 is sparse
// A header byte of 0 ends the list.
// Reference: the NTFS documentation of the Linux-NTFS project ("Data Runs").
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace ntfs {

// One extent of a stream: clusters vcn .. vcn+n-1 of the stream lie at
// volume clusters lcn .. lcn+n-1; lcn -1 is sparse (reads as zeros).
struct Run {
  int64_t vcn = 0;
  int64_t lcn = 0;
  int64_t n = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

// Decodes a run list whose first run starts at virtual cluster vcn. Stops
// quietly at the first malformed run (bad widths, a count of 0 or above
// 2^40, a run past the end of b, a cluster below 0 or an overflow) and
// keeps the runs decoded before it.
std::vector<Run> decodeRuns(base::ByteSpan b, int64_t vcn);

}  // namespace ntfs
