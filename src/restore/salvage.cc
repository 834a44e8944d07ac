#include <algorithm>

#include "restore/job.h"

namespace restore {

base::Result<int64_t> Salvage(const base::Context& ctx, vol::ReaderAt& r, base::MutableByteSpan chunk,
                              int64_t off, size_t good) {
  int64_t blank = 0;
  for (size_t at = std::min(good, chunk.size()) / kSalvageBlock * kSalvageBlock; at < chunk.size();
       at += kSalvageBlock) {
    // A failing drive can take seconds per read; stopping must not wait for
    // thousands of them.
    if (base::Done(ctx)) return base::Cancelled();
    base::MutableByteSpan block = chunk.subspan(at, std::min(kSalvageBlock, chunk.size() - at));
    base::ReadResult rr = r.ReadAt(block, off + int64_t(at));
    if (rr.n >= block.size()) continue;
    if (base::IsEof(rr.err)) {
      // The data ends early: what is missing stays empty and is counted.
      std::fill(block.begin() + std::min(rr.n, block.size()), block.end(), 0);
      blank += int64_t(block.size() - rr.n);
      continue;
    }
    std::fill(block.begin(), block.end(), 0);
    blank += int64_t(block.size());
  }
  return blank;
}

}  // namespace restore
