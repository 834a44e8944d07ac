/*
 * Turns the ATA SMART attribute table into a Health record. Each entry with a nonzero id is stored
 * by id, and a later entry with the same id replaces an earlier one. A few attributes then supply
 * hours, temperature and SSD life. Nonzero raw counts of three attributes add caution findings. An
 * outside failure prediction is added as a bad finding before any of these, and SSD wear is judged
 * last through worn.
 */
#include <array>
#include <cstdint>
#include <map>

#include "health/health.h"

namespace health {

namespace {

struct attr {
  uint8_t cur = 0;   // normalised current value
  uint64_t raw = 0;  // 48-bit raw value
};

// Attributes that may carry an SSD's remaining life as their normalised
// value, in the order tried (makers differ).
constexpr std::array<int, 7> lifeAttrs = {231, 202, 177, 230, 233, 169, 173};

// The fewest bytes that hold all 30 attribute entries.
constexpr size_t kMinData = kAtaAttrOffset + kAtaAttrCount * kAtaAttrSize;

// Builds the six raw bytes at +5..+10 as a little-endian number, starting from the highest byte;
// e.g. bytes 0x10, 0x01, 0, 0, 0, 0 give 0x0110 = 272.
uint64_t raw48(base::ByteSpan e) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; i--) v = v << 8 | base::U8(e, 5 + size_t(i));
  return v;
}

}  // namespace

std::optional<vol::Health> ATA(base::ByteSpan data, bool ssd, bool predict) {
  if (data.size() < kMinData) return std::nullopt;
  std::map<int, attr> attrs;
  for (size_t i = 0; i < kAtaAttrCount; i++) {
    base::ByteSpan e = base::Sub(data, kAtaAttrOffset + i * kAtaAttrSize, kAtaAttrSize);
    uint8_t id = base::U8(e, 0);
    if (id == 0) continue;
    attrs[id] = attr{base::U8(e, 3), raw48(e)};
  }
  if (attrs.empty()) return std::nullopt;

  vol::Health h = newHealth("ATA");
  auto find = [&](int id) -> const attr* {
    auto it = attrs.find(id);
    return it == attrs.end() ? nullptr : &it->second;
  };
  auto count = [&](int id) -> uint32_t {
    const attr* a = find(id);
    return a ? uint32_t(a->raw) : 0;
  };

  // A raw hour count of 200,000 or more is ignored, which leaves Hours at -1.
  if (const attr* a = find(9); a && uint32_t(a->raw) < 200'000) h.Hours = uint32_t(a->raw);
  for (int id : {194, 190}) {
    const attr* a = find(id);
    if (!a) continue;
    // Only the low raw byte is read as the temperature; a value outside 1..99 moves on to the next
    // attribute.
    int c = int(a->raw & 0xff);
    if (c >= 1 && c <= 99) {
      h.Temp = c;
      break;
    }
  }
  int used = -1;
  if (ssd) {
    for (int id : lifeAttrs) {
      const attr* a = find(id);
      // A normalised value above 100 cannot be a percentage left, so that attribute is passed
      // over.
      if (a && a->cur <= 100) {
        h.Life = a->cur;
        used = 100 - a->cur;
        break;
      }
    }
  }
  std::string unit = ssd ? "block" : "sector";
  std::string units = ssd ? "blocks" : "sectors";

  if (predict) problem(h, "bad", std::string(kPredictText));
  if (uint32_t n = count(5))
    problem(h, "caution",
            plural(n, "damaged " + unit + " was", "damaged " + units + " were") + " replaced by spare ones");
  if (uint32_t n = count(197))
    problem(h, "caution",
            plural(n, unit + " cannot be read right now and waits", units + " cannot be read right now and wait") +
                " to be replaced");
  if (uint32_t n = count(198))
    problem(h, "caution", plural(n, unit, units) + " could not be read at all during the drive's own check");
  // When no life attribute qualified, used stays -1 and no wear finding is added.
  if (used >= 0) worn(h, used);
  return h;
}

}  // namespace health
