/*
 * Shared helpers for building Health records: a fresh record where -1 means unknown, findings that
 * only raise the status, plural wording, 128-bit counter reads and the wear finding.
 */
#include <cstdint>
#include <limits>

#include "base/format.h"
#include "health/health.h"

namespace health {

vol::Health newHealth(std::string from) {
  vol::Health h;
  h.Status = "good";
  h.Life = h.Temp = h.Spare = -1;
  h.Hours = h.Written = -1;
  h.From = std::move(from);
  return h;
}

void problem(vol::Health& h, std::string_view level, std::string text) {
  h.Problems.push_back(std::move(text));
  if (level == "bad" || (level == "caution" && h.Status == "good")) h.Status = std::string(level);
}

std::string plural(uint64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 " + std::string(one);
  return base::Sprintf("%d %s", n, many);
}

// A nonzero high byte, or the top bit of the low half, puts the value beyond int64, so the maximum
// is returned. A span under 16 bytes reads as 0.
int64_t u64(base::ByteSpan b) {
  if (b.size() < 16) return 0;
  for (size_t i = 8; i < 16; i++)
    if (b[i] != 0) return std::numeric_limits<int64_t>::max();
  uint64_t lo = base::U64le(b, 0);
  if (lo >> 63) return std::numeric_limits<int64_t>::max();
  return int64_t(lo);
}

void worn(vol::Health& h, int used) {
  if (used < 100) {
    // Below 100% used, a finding is added only when 10% or less life remains; e.g. Life 8 with
    // used 92 gives the 92% message.
    if (h.Life > 10) return;
    problem(h, "caution", base::Sprintf("It has used %d%% of the writes it was built for", used));
    return;
  }
  problem(h, "caution",
          "It has used up all the writes it was built for: it may still work, but it can fail at any time");
}

vol::Health Failed() {
  vol::Health h = newHealth("");
  problem(h, "bad", std::string(kPredictText));
  return h;
}

}  // namespace health
