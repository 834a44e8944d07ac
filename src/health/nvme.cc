/*
 * Reads the fixed fields of an NVMe health log page into a Health record. A header that is all
 * zeros or all ones counts as no data. Temperature, spare, bytes written and hours are set only
 * when they fall in plausible ranges. The critical warning bits and the media error count become
 * findings, with bad ones added before caution ones, and worn judges wear last.
 */
#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "health/health.h"

namespace health {

namespace {

// Data units are 1,000 sectors of 512 bytes; counts from this one on would
// overflow the byte total.
constexpr int64_t kMaxDataUnits = 18'014'398'509'481;
constexpr int64_t kMaxHours = 1'000'000;
constexpr int64_t kMaxErrorsShown = 1'000'000;

// A page whose header fields are all zeros or all ones holds no readings.
bool emptyPage(uint8_t crit, uint16_t kelvin, uint8_t spare, uint8_t used) {
  if (crit == 0 && kelvin == 0 && spare == 0 && used == 0) return true;
  return crit == 255 && spare == 255 && used == 255 && kelvin == 65535;
}

}  // namespace

std::optional<vol::Health> NVMe(base::ByteSpan page, bool predict) {
  if (page.size() < kNvmeLogSize) return std::nullopt;
  uint8_t crit = base::U8(page, 0);
  uint16_t kelvin = base::U16le(page, 1);
  uint8_t spare = base::U8(page, 3);
  uint8_t threshold = base::U8(page, 4);
  uint8_t used = base::U8(page, 5);
  if (emptyPage(crit, kelvin, spare, used)) return std::nullopt;

  vol::Health h = newHealth("NVMe");
  // Kelvin 201..399 gives -72..126 degrees; e.g. 310 K gives 37.
  if (kelvin >= 201 && kelvin <= 399) h.Temp = int(kelvin) - 273;
  if (spare <= 100) h.Spare = spare;
  // A used percentage of 100 or more means no life is left, so Life is clamped at 0.
  h.Life = used < 100 ? 100 - used : 0;

  int64_t units = u64(page.subspan(48, 16));
  // A counter too large for u64 comes back as INT64_MAX, so it fails this bound and the next one
  // too.
  if (units < kMaxDataUnits) h.Written = units * 512'000;
  int64_t hours = u64(page.subspan(128, 16));
  if (hours < kMaxHours) h.Hours = hours;
  int64_t mediaErrors = u64(page.subspan(160, 16));

  if (predict) problem(h, "bad", std::string(kPredictText));
  if (crit & 8) problem(h, "bad", "The SSD has switched itself to read-only: it can no longer store data safely");
  if (crit & 4) problem(h, "bad", "The SSD reports that its reliability is degraded (too many media errors)");
  if (crit & 1)
    problem(h, "bad",
            base::Sprintf("Its spare blocks are almost used up (%d%% left, the limit is %d%%)", spare, threshold));
  if (crit & 16) problem(h, "bad", "Its backup power for unsaved data has failed");
  if (crit & 2) problem(h, "caution", "It is running too hot or too cold");
  // The count shown is capped at 1,000,000, however large the counter is.
  if (mediaErrors > 0)
    problem(h, "caution",
            plural(uint64_t(std::min(mediaErrors, kMaxErrorsShown)), "data error was", "data errors were") +
                " found that the SSD could not correct");
  worn(h, used);
  return h;
}

}  // namespace health
