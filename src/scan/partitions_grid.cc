/*
 * Holds the candidate start offsets as lines, each a step, a phase and a limit, and answers the
 * next candidate after a position. The constructor adds the 1 MiB line and the common geometries;
 * addOwn adds the disk's own geometry. next rounds the position up onto every line and keeps the
 * smallest point that lies below its line's limit.
 */
#include "scan/partitions_grid.h"

#include <algorithm>
#include <limits>

namespace scan {

namespace {

constexpr int64_t kSector = 512;
constexpr int64_t kMiB = 1 << 20;
// Positions at or past this make next return -1.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max() / 4;
constexpr int64_t kMaxCHSCylinders = 1024;

}  // namespace

Geometry geometryOf(base::ByteSpan boot) {
  int64_t sectors = base::U16le(boot, 24), heads = base::U16le(boot, 26);
  if (sectors < 1 || sectors > 63 || heads < 1 || heads > 256) return {};
  return {sectors, heads};
}

void StartGrid::add(line l) {
  // A line is known by step and phase alone, so re-adding one with another limit keeps the first
  // limit; addOwn({63, 255}) adds nothing new.
  for (const line& have : lines_)
    if (have.step == l.step && have.phase == l.phase) return;
  lines_.push_back(l);
}

void StartGrid::cylinders(Geometry g, int64_t limit) {
  if (g.sectors <= 0 || g.heads <= 0) return;
  // For 63 x 255 a cylinder is 8,225,280 bytes; the second line, at phase 63 x 512 = 32,256, is
  // one track past each cylinder.
  const int64_t cyl = g.sectors * g.heads * kSector;
  add({cyl, 0, limit});
  add({cyl, g.sectors * kSector, limit});
}

StartGrid::StartGrid(int64_t diskSize) {
  add({kMiB, 0, kNoLimit});
  cylinders({63, 255}, kNoLimit);
  // The bound is 8,422,686,720 bytes; the 16-head lines stop at 528,482,304.
  if (diskSize <= kMaxCHSCylinders * 63 * 255 * kSector) cylinders({63, 16}, kMaxCHSCylinders * 63 * 16 * kSector);
}

void StartGrid::addOwn(Geometry g) { cylinders(g, kNoLimit); }

int64_t StartGrid::next(int64_t pos) const {
  pos = std::max<int64_t>(pos, 0);
  if (pos >= kNoLimit) return -1;
  int64_t best = -1;
  for (const line& l : lines_) {
    int64_t x = l.phase;
    // Rounds up onto the line: pos 1,000,000 on step 1 MiB, phase 0 gives 1,048,576; a pos at or
    // before the phase gives the phase itself.
    if (pos > l.phase) x = l.phase + (pos - l.phase + l.step - 1) / l.step * l.step;
    if (x >= l.limit) continue;
    if (best < 0 || x < best) best = x;
  }
  return best;
}

}  // namespace scan
