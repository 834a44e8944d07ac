// Compound files (Microsoft CFB): a 512-byte header (30 sector shift, 44 FAT
// sector count, 48 first directory sector, 68 first DIFAT sector, 76 the
// first 109 FAT sector numbers), then sectors numbered from 0 right after
// the header's own sector. The file ends after the highest sector the FAT
// uses; the directory's names and the root's class tell the kind.
#include <algorithm>
#include <vector>

#include "carve/find.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr uint32_t kLastRegular = 0xFFFFFFFA;  // values from here on are markers
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kMaxFatSectors = 65536;
constexpr int kMaxDifatSectors = 1000;
constexpr uint8_t msiCLSID[16] = {0x84, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

std::string_view kindOf(reader& rd, int64_t off, int64_t ss, uint32_t dirStart) {
  Bytes dir = rd.at(off + (int64_t(dirStart) + 1) * ss, ss);
  if (dir.size() < 512) return "doc";
  if (std::equal(msiCLSID, msiCLSID + 16, dir.data() + 80)) return "msi";
  std::string names = utf16Names(dir);
  if (names.find("WordDocument") != std::string::npos) return "doc";
  if (names.find("Workbook") != std::string::npos || names.find("Book") != std::string::npos)
    return "xls";
  if (names.find("PowerPoint Document") != std::string::npos) return "ppt";
  if (names.find("__substg1.0_") != std::string::npos) return "msg";
  if (names.find("VisioDocument") != std::string::npos) return "vsd";
  return "ole";
}

}  // namespace

// The printable ASCII of each 128-byte directory entry's name, each followed by "|".
std::string utf16Names(base::ByteSpan sector) {
  std::string out;
  for (size_t e = 0; e + 128 <= sector.size(); e += 128) {
    const int count = base::U16le(sector, e + 64);
    for (int k = 0; k + 1 < count && k < 64; k += 2) {
      const uint16_t c = base::U16le(sector, e + size_t(k));
      if (c >= 32 && c <= 126) out += char(c);
    }
    out += '|';
  }
  return out;
}

Sized ole(reader& rd, int64_t off) {
  Bytes h = rd.at(off, 512);
  if (h.size() < 512) return {};
  const int shift = base::U16le(h, 30);
  if (shift != 9 && shift != 12) return {};
  const int64_t ss = int64_t(1) << shift;
  const uint32_t count = base::U32le(h, 44);
  if (count < 1 || count > kMaxFatSectors) return {};
  auto sectorAt = [&](uint32_t n) { return rd.at(off + (int64_t(n) + 1) * ss, ss); };

  std::vector<uint32_t> fat;
  for (size_t i = 0; i < 109 && fat.size() < count; i++) fat.push_back(base::U32le(h, 76 + 4 * i));
  uint32_t next = base::U32le(h, 68);
  for (int n = 0; fat.size() < count && next < kLastRegular && n < kMaxDifatSectors; n++) {
    Bytes s = sectorAt(next);
    if (int64_t(s.size()) < ss) return {};
    for (int64_t i = 0; i < ss / 4 - 1 && fat.size() < count; i++)
      fat.push_back(base::U32le(s, size_t(i) * 4));
    next = base::U32le(s, size_t(ss) - 4);
  }

  int64_t maxSec = -1;
  for (size_t j = 0; j < fat.size(); j++) {
    if (fat[j] >= kLastRegular) continue;
    Bytes s = sectorAt(fat[j]);
    if (int64_t(s.size()) < ss) return {};
    maxSec = std::max<int64_t>(maxSec, fat[j]);
    for (int64_t k = 0; k < ss / 4; k++)
      if (base::U32le(s, size_t(k) * 4) != kFree)
        maxSec = std::max<int64_t>(maxSec, int64_t(j) * (ss / 4) + k);
  }
  if (maxSec < 0) return {};
  const int64_t size = (maxSec + 2) * ss;
  if (size > maxOLE) return {};
  return {size, kindOf(rd, off, ss, base::U32le(h, 48))};
}

}  // namespace carve
