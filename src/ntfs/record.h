// MFT file records: the update-sequence fix-up, the record header and the
// attributes inside.
//
// Record header (offsets from the start of the record):
//   0   4  signature "FILE"
//   4   2  offset of the update sequence array
//   6   2  number of update sequence entries, the check value included
//   16  2  sequence number
//   20  2  offset of the first attribute
//   22  2  flags: 0x0001 in use, 0x0002 directory
//   24  4  bytes in use
//   32  8  base record reference (record number in the low 48 bits)
//
// Attribute header (offsets from the start of the attribute):
//   0   4  type; 0xFFFFFFFF ends the list
//   4   4  length of the whole attribute
//   8   1  non-resident flag (0 = resident)
//   9   1  name length in UTF-16 units
//   10  2  name offset
//   12  2  flags: 0x0001 compressed, 0x4000 encrypted
//   resident:     16 4 value length, 20 2 value offset
//   non-resident: 16 8 start VCN, 24 8 last VCN, 32 2 run-list offset,
//                 48 8 real (data) size
// Reference: the Linux-NTFS project's NTFS documentation and libyal's
// "New Technologies File System (NTFS)" format description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "ntfs/runs.h"

namespace ntfs {

constexpr uint32_t kAttrStandardInfo = 0x10;
constexpr uint32_t kAttrList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

constexpr uint16_t kAttrFlagCompressed = 0x0001;
constexpr uint16_t kAttrFlagEncrypted = 0x4000;

constexpr int64_t kRefMask = (int64_t(1) << 48) - 1;

// "not a file record" (kind NotFormat); fixup gives it for short records
// and records without the "FILE" signature.
base::Error errNotRecord();

// Checks and undoes the update sequence of a record in place: the last two
// bytes of every 512-byte stripe must hold the check value and get back
// the bytes saved in the array. Errors: "not a file record" (NotFormat),
// "damaged record header" and "torn record" (Damaged; stripes restored
// before a mismatch stay restored).
base::Error fixup(base::MutableByteSpan rec);

struct Header {
  bool inUse = false;
  bool dir = false;
  uint16_t seq = 0;
  int64_t base = 0;  // record number of the base record; 0 for a base record
};

struct Attr {
  uint32_t typ = 0;
  std::string name;  // empty when unnamed
  bool resident = false;
  uint16_t flags = 0;
  // Resident value, pointing into the record buffer; absent when the value
  // does not fit inside the attribute.
  std::optional<base::ByteSpan> value;
  int64_t startVCN = 0;
  int64_t lastVCN = 0;
  std::vector<Run> runs;
  int64_t realSize = 0;  // resident: the value's length; non-resident: the data size
  bool compressed = false;
  bool encrypted = false;
};

// Reads the header of a fixed-up record (no signature check).
Header parseHeader(base::ByteSpan rec);

// Parses a fixed-up record's header and attributes; never fails: the walk
// stops at the end marker or the first attribute that does not fit. The
// attributes are appended to out (cleared first), in record order.
Header parseRecord(base::ByteSpan rec, std::vector<Attr>& out);

}  // namespace ntfs
