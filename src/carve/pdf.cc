// PDF: a linearised file states its length; any other ends at its last
// "%%EOF" marker (incremental updates append further ones) before the data
// runs into zeros, into another PDF, or on for more than 8 MiB past it.
#include <algorithm>

#include "carve/find.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kStep = 65536;
constexpr int64_t kOverlap = 8;
constexpr int64_t kMaxPastMarker = 8388608;

// The length a linearisation dictionary states, when its end holds "%%EOF".
int64_t linearized(reader& rd, int64_t off) {
  Bytes head = rd.at(off, 1024);
  size_t lin = Find(head, "/Linearized");
  if (lin == npos) return 0;
  size_t l = Find(head, "/L ", lin);
  if (l == npos) return 0;
  int64_t n = 0;
  size_t i = l + 3, digits = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 12; i++, digits++)
    n = n * 10 + (head[i] - '0');
  if (digits == 0 || n < 65 || n >= maxPDF) return 0;
  return Contains(rd.at(off + n - 32, 32), "%%EOF") ? n : 0;
}

}  // namespace

int64_t pdf(reader& rd, int64_t off) {
  if (int64_t n = linearized(rd, off); n > 0) return n;
  int64_t last = 0;
  for (int64_t pos = off + kOverlap; pos - off < maxPDF; pos += kStep) {
    Bytes b = rd.at(pos, kStep + kOverlap);
    if (b.size() < size_t(kOverlap)) break;
    // Another PDF that begins on a sector boundary after this one's start
    // ends it: only markers before its header count, and without one this
    // file was cut short, so the next file is not swallowed. Header texts
    // off the sector grid lie inside this file and are passed over.
    size_t next = npos;
    for (size_t h = Find(b, "%PDF-"); h != npos; h = Find(b, "%PDF-", h + 1)) {
      if ((pos + int64_t(h) - off) % 512 == 0 && b.size() - h >= 7 &&
          (b[h + 5] == '1' || b[h + 5] == '2') && b[h + 6] == '.') {
        next = h;
        break;
      }
    }
    if (size_t k = FindLast(b, "%%EOF", next); k != npos) last = pos + int64_t(k) + 5;
    if (next != npos) {
      if (last == 0) return 0;
      break;
    }
    if (last > 0) {
      if (pos - last > kMaxPastMarker) break;
      base::ByteSpan lead = b.span().first(std::min<size_t>(b.size(), 4096));
      if (std::all_of(lead.begin(), lead.end(), [](uint8_t c) { return c == 0; })) break;
    }
  }
  if (last == 0) return 0;
  Bytes tail = rd.at(last, 2);
  if (tail.size() >= 2 && tail[0] == '\r' && tail[1] == '\n') return last + 2 - off;
  if (!tail.empty() && (tail[0] == '\r' || tail[0] == '\n')) return last + 1 - off;
  return last - off;
}

}  // namespace carve
