/*
 * Builds the byte buffers for storage queries and reads fields out of their answers: identity,
 * flags, geometry, volume extents, and raw NVMe or ATA SMART data. Every multi-byte value is
 * little-endian, written by put32 and read through base helpers. Each parser checks the answer's
 * length before reading any field. A short or failed answer gives nullopt, an empty Identity,
 * false or an error instead.
 */
#include "winplat/answers.h"

#include <algorithm>
#include <cctype>

#include "health/health.h"

namespace winplat {

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// The NUL-terminated text at off, trimmed; empty when off is 0 or outside.
std::string textAt(base::ByteSpan b, uint32_t off) {
  if (off == 0 || off >= b.size()) return "";
  std::string s;
  for (size_t i = off; i < b.size() && b[i] != 0; i++) s += char(b[i]);
  size_t first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Runs of blanks become one space, and leading and trailing blanks go. For example, "  a \t b  "
// gives "a b".
std::string collapseBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = std::isspace(static_cast<unsigned char>(c));
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Whether a SMART attribute table holds at least one attribute.
bool hasAttribute(base::ByteSpan data) {
  for (size_t i = 0; i < health::kAtaAttrCount; i++)
    if (base::U8(data, health::kAtaAttrOffset + i * health::kAtaAttrSize) != 0) return true;
  return false;
}

// The seven ATA registers of SMART READ DATA: features, sector count,
// sector number, cylinder low, cylinder high, device/head, command.
constexpr uint8_t kSmartRead[7] = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0};

}  // namespace

std::string BusName(uint32_t type) {
  static const char* const names[] = {"",     "SCSI", "ATAPI",   "ATA",     "1394",           "SSA", "Fibre Channel",
                                      "USB",  "RAID", "iSCSI",   "SAS",     "SATA",           "SD",  "MMC",
                                      "Virtual", "Virtual", "Storage Spaces", "NVMe", "SCM", "UFS"};
  // The type indexes the table, so 17 gives "NVMe". Type 20 or above gives empty text.
  return type < std::size(names) ? names[type] : "";
}

// Twelve bytes: the property id in the first four, and zeros after it.
std::array<uint8_t, 12> PropertyQuery(uint32_t id) {
  std::array<uint8_t, 12> q{};
  put32(q.data(), id);
  return q;
}

Identity ParseDeviceDescriptor(base::ByteSpan answer) {
  Identity id;
  // Answers shorter than 36 bytes give an empty Identity. Otherwise the vendor and product texts
  // come from offsets stored at 12 and 16.
  if (answer.size() < 36) return id;
  std::string vendor = textAt(answer, base::U32le(answer, 12));
  std::string product = textAt(answer, base::U32le(answer, 16));
  std::string model = product;
  // The vendor is prepended only when the product does not already start with it, ignoring case.
  // Vendor "ab" with product "AB 1" stays "AB 1", while product "1" becomes "ab 1".
  if (!vendor.empty() && !startsWithNoCase(product, vendor)) model = vendor + " " + product;
  id.model = collapseBlanks(model);
  id.bus = BusName(base::U32le(answer, 28));
  id.removable = answer[10] != 0;
  return id;
}

std::optional<bool> ParsePropertyFlag(base::ByteSpan answer) {
  if (answer.size() < 9) return std::nullopt;
  return answer[8] != 0;
}

bool ParsePredictFailure(base::ByteSpan answer) { return answer.size() >= 4 && base::U32le(answer, 0) != 0; }

std::optional<Geometry> ParseGeometry(base::ByteSpan answer) {
  if (answer.size() < 32) return std::nullopt;
  // The first Geometry field is taken from the 32-bit word at 20, and the second from the 64-bit
  // word at 24.
  return Geometry{int64_t(base::U32le(answer, 20)), int64_t(base::U64le(answer, 24))};
}

base::Result<std::vector<Extent>> ParseExtents(base::ByteSpan answer) {
  if (answer.size() < 8) return base::Error("volume extents: incomplete answer");
  uint64_t count = base::U32le(answer, 0);
  // After an 8-byte header, each extent takes 24 bytes, so a 56-byte answer can hold at most 2. A
  // larger count is reported as incomplete.
  if (count > (answer.size() - 8) / 24) return base::Error("volume extents: incomplete answer");
  std::vector<Extent> out;
  for (uint64_t i = 0; i < count; i++) {
    size_t at = 8 + size_t(i) * 24;
    out.push_back({int(base::U32le(answer, at)), int64_t(base::U64le(answer, at + 8)),
                   int64_t(base::U64le(answer, at + 16))});
  }
  return out;
}

std::vector<size_t> ExtentBufferSizes() {
  std::vector<size_t> out;
  // Each size is four times the previous one: 392, 1568, 6272, 25088, then 100352, which reaches
  // 98312 and ends the list.
  for (size_t n = 392;; n *= 4) {
    out.push_back(n);
    if (n >= 98312) break;
  }
  return out;
}

std::vector<uint8_t> NvmeLogQuery(uint32_t propertyId) {
  std::vector<uint8_t> q(kNvmeQuerySize);
  put32(&q[0], propertyId);
  put32(&q[4], 0);    // standard query
  put32(&q[8], 3);    // protocol: NVMe
  put32(&q[12], 2);   // data type: log page
  put32(&q[16], 2);   // SMART / Health Information log
  put32(&q[20], 0);   // sub-value
  put32(&q[24], 40);  // data offset, from the protocol-specific data
  put32(&q[28], health::kNvmeLogSize);
  return q;
}

std::optional<std::vector<uint8_t>> ParseNvmeLogAnswer(base::ByteSpan buf, size_t returned) {
  // The answer must be more than 47 bytes, fit in buf and start with two 48s.
  if (returned <= 47 || returned > buf.size()) return std::nullopt;
  base::ByteSpan a = buf.first(returned);
  if (base::U32le(a, 0) != 48 || base::U32le(a, 4) != 48) return std::nullopt;
  uint64_t off = base::U32le(a, 24), len = base::U32le(a, 28);
  // The page offset counts from byte 8 and must be at least 40, matching the 40 written in
  // NvmeLogQuery.
  if (off < 40 || len < health::kNvmeLogSize || returned < off + 520) return std::nullopt;
  base::ByteSpan page = base::Sub(a, size_t(8 + off), health::kNvmeLogSize);
  if (page.size() != health::kNvmeLogSize) return std::nullopt;
  return std::vector<uint8_t>(page.begin(), page.end());
}

std::vector<uint8_t> AtaSmartQuery() {
  std::vector<uint8_t> q(kAtaQuerySize);
  q[0] = 48;          // header length
  q[2] = 3;           // ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN
  put32(&q[8], 512);  // data transfer length
  put32(&q[12], 10);  // time-out, seconds
  // The data buffer offset of 48 is where ParseAtaSmartAnswer expects the SMART data to begin.
  put32(&q[24], 48);  // data buffer offset (64 bits, high half zero)
  std::copy(std::begin(kSmartRead), std::end(kSmartRead), q.begin() + 40);
  return q;
}

std::optional<std::vector<uint8_t>> ParseAtaSmartAnswer(base::ByteSpan buf, size_t returned) {
  if (returned <= 47 || buf.size() < 48 + health::kAtaSmartSize) return std::nullopt;
  // Bit 0 of byte 46 set means the drive reported an error, so the data is not used.
  if (buf[46] & 1) return std::nullopt;  // status register: error
  base::ByteSpan data = buf.subspan(48, health::kAtaSmartSize);
  if (!hasAttribute(data)) return std::nullopt;
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::array<uint8_t, 32> SmartRcvQuery() {
  std::array<uint8_t, 32> q{};
  put32(&q[0], 512);
  std::copy(std::begin(kSmartRead), std::end(kSmartRead), q.begin() + 4);
  // The transfer length goes at 0, and the seven registers start at 4.
  return q;  // drive number 0 at 12
}

std::optional<std::vector<uint8_t>> ParseSmartRcvAnswer(base::ByteSpan buf, size_t returned) {
  if (returned <= 15 || buf.size() < 16 + health::kAtaSmartSize) return std::nullopt;
  // A non-zero driver status at byte 4 rejects the answer. The data starts at byte 16.
  if (buf[4] != 0) return std::nullopt;  // driver error
  base::ByteSpan data = buf.subspan(16, health::kAtaSmartSize);
  if (!hasAttribute(data)) return std::nullopt;
  return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace winplat
