/*
 * Derives the byte runs the reports show for a found file, and makes text valid UTF-8 for the CSV
 * report.
 */
#include "restore/entry.h"

#include <algorithm>

#include "base/utf8.h"

namespace restore {

std::vector<ByteRun> ByteRuns(const found::File& f) {
  std::vector<ByteRun> runs;
  const int64_t size = std::max<int64_t>(f.Size, 0);
  if (size == 0) return runs;
  // A host path wins over residency and extents: the whole file is one Host run.
  if (!f.HostPath.empty()) return {{ByteRun::Host, 0, 0, size}};
  if (f.Resident) return {{ByteRun::Resident, 0, 0, size}};
  int64_t pos = 0;
  for (const found::Extent& e : f.Extents) {
    if (pos >= size) break;
    if (e.Len <= 0) continue;
    int64_t len = std::min(e.Len, size - pos);
    // A negative extent offset marks a hole. With Size 10000 and extents (4096, 4096), (-1, 4096),
    // (8192, 4096), the runs are Device at 4096 for 4096 bytes, Zeros for 4096 bytes, and Device
    // at 8192 cut to 1808 bytes.
    ByteRun r{e.Off >= 0 ? ByteRun::Device : ByteRun::Zeros, pos, std::max<int64_t>(e.Off, 0), len};
    // Neighbouring holes read as one run of zeros.
    if (r.kind == ByteRun::Zeros && !runs.empty() && runs.back().kind == ByteRun::Zeros)
      runs.back().len += len;
    else
      runs.push_back(r);
    pos += len;
  }
  // Bytes past the last extent read as zeros and are merged into a trailing hole.
  if (pos < size) {
    if (!runs.empty() && runs.back().kind == ByteRun::Zeros)
      runs.back().len += size - pos;
    else
      runs.push_back({ByteRun::Zeros, pos, 0, size - pos});
  }
  return runs;
}

std::string Utf8Text(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    // Each invalid byte is replaced on its own, and the scan resumes at the next byte.
    if (n == 0) {
      out += kReplacement;
      i++;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace restore
