// What the storage control codes answer, decoded, and the requests that go
// with them. Pure: no system calls, so each layout is tested with byte tables.
// Every answer is untrusted: only the bytes the system says it returned are
// read, and a short or malformed answer means "no data".
//
// Storage property query (IOCTL_STORAGE_QUERY_PROPERTY), 12-byte input:
//   0  4  property id (0 device descriptor, 7 seek penalty, 8 TRIM,
//         49/50 protocol-specific data of the adapter/device)
//   4  4  query type, 0 = standard query
//   8  4  zero (or the protocol-specific request that follows)
// Device descriptor answer: +10 removable (1), +12 vendor text offset (4),
//   +16 product text offset (4), +28 bus type (4); texts NUL-terminated.
// Seek-penalty and TRIM answers: +8 the flag (1).
// Failure prediction (IOCTL_STORAGE_PREDICT_FAILURE): +0 flag (4), 512 vendor bytes.
// Drive geometry ex (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX): +20 bytes per sector (4),
//   +24 disk size (8).
// Volume disk extents (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS): +0 count (4),
//   from +8 24 bytes each: disk number (4), padding (4), offset (8), length (8).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace winplat {

struct Identity {
  std::string model;
  std::string bus;
  bool removable = false;
};

struct Extent {
  int disk = 0;
  int64_t offset = 0;
  int64_t length = 0;
};

// The bus name of a STORAGE_BUS_TYPE number; empty when unknown.
std::string BusName(uint32_t type);

// The 12-byte standard query of a storage property.
std::array<uint8_t, 12> PropertyQuery(uint32_t id);

// answer: the bytes returned. Fewer than 36 give an empty identity.
Identity ParseDeviceDescriptor(base::ByteSpan answer);
// Seek penalty or TRIM: the flag, none when fewer than 9 bytes came back.
std::optional<bool> ParsePropertyFlag(base::ByteSpan answer);
// Whether the drive predicts its failure (a non-zero flag).
bool ParsePredictFailure(base::ByteSpan answer);

struct Geometry {
  int64_t sector = 0;
  int64_t size = 0;
};
// None when fewer than 32 bytes came back.
std::optional<Geometry> ParseGeometry(base::ByteSpan answer);

// The extents of a volume, in answer order. answer is the whole buffer the
// system filled; "volume extents: incomplete answer" when the count claims
// more extents than it holds.
base::Result<std::vector<Extent>> ParseExtents(base::ByteSpan answer);
// The answer buffer sizes tried in turn while the system asks for more room:
// 392 bytes (16 extents) and four times larger each time, below 98,312 bytes.
std::vector<size_t> ExtentBufferSizes();

// NVMe SMART / Health log through the protocol-specific property query:
// one 560-byte buffer for the request and the answer.
inline constexpr size_t kNvmeQuerySize = 560;
std::vector<uint8_t> NvmeLogQuery(uint32_t propertyId);
// The 512-byte log page of an answer, or none when the descriptor does not
// check out. returned: the byte count the system gave.
std::optional<std::vector<uint8_t>> ParseNvmeLogAnswer(base::ByteSpan buf, size_t returned);

// ATA SMART READ DATA through IOCTL_ATA_PASS_THROUGH: one 560-byte buffer
// (a 48-byte ATA_PASS_THROUGH_EX header, the data at 48).
inline constexpr size_t kAtaQuerySize = 560;
std::vector<uint8_t> AtaSmartQuery();
std::optional<std::vector<uint8_t>> ParseAtaSmartAnswer(base::ByteSpan buf, size_t returned);

// The same through SMART_RCV_DRIVE_DATA: a 32-byte SENDCMDINPARAMS and a
// 528-byte SENDCMDOUTPARAMS answer (the data at 16).
inline constexpr size_t kSmartRcvOutSize = 528;
std::array<uint8_t, 32> SmartRcvQuery();
std::optional<std::vector<uint8_t>> ParseSmartRcvAnswer(base::ByteSpan buf, size_t returned);

}  // namespace winplat
