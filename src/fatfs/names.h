// Names and times as FAT and exFAT folder entries store them.
//
// Short entry (32 bytes):
//   off  width  field
//     0    8    name, blank-padded; 0x00 ends the folder, 0xE5 deleted,
//               0x05 stands for a first byte 0xE5
//     8    3    extension, blank-padded
//    11    1    attributes: 0x0F long-name part, 0x08 volume label, 0x10 folder
//    12    1    case flags: 0x08 name part in lower case, 0x10 extension in lower case
//    14    2    creation time       16  2  creation date
//    20    2    first cluster, high 16 bits (FAT32)
//    22    2    modification time   24  2  modification date
//    26    2    first cluster, low 16 bits
//    28    4    size in bytes
// DOS date: bits 15-9 year - 1980, 8-5 month, 4-0 day. DOS time: bits 15-11
// hour, 10-5 minute, 4-0 seconds / 2. The creation time has a finer byte
// at offset 13: 0-199 units of 10 ms added to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/time.h"

namespace fatfs {

// Replaces control characters, the nine characters Windows forbids in names
// (< > : " / \ | ? *) and anything that is not valid UTF-8 (or is U+FFFD)
// with "_".
std::string cleanName(std::string_view text);

// The 8.3 name of a short entry. A deleted entry has lost its first letter,
// which shows as "_". Code-page bytes come out as "_".
std::string shortName(base::ByteSpan entry, bool deleted);

// Local time of a DOS date and time plus tenMs units of 10 ms (0-199; larger
// values are damage and ignored); the zero time when the date is 0 or its
// month or day is impossible. Out-of-range time fields roll over.
base::Time dosTime(uint16_t date, uint16_t time, uint8_t tenMs = 0);
// exFAT timestamp: DOS date in the high 16 bits, DOS time in the low, and its
// 10 ms byte.
base::Time exTime(uint32_t ts, uint8_t tenMs = 0);

// dir\name, or name when dir is empty.
std::string join(const std::string& dir, const std::string& name);

}  // namespace fatfs
