// Drive health: turns what a disk says about itself (the NVMe SMART / Health
// Information log page, or the ATA SMART attribute table) into a Health
// record with a status word, a few numbers and sentences for the user. Pure:
// no system calls, shared by every platform. The bytes come from the drive
// and are treated as untrusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "vol/drive.h"

namespace health {

// The NVMe SMART / Health Information log page (log identifier 2, 512 bytes,
// little-endian). Only these fields are read:
//   offset  size  field
//        0     1  critical warning bits
//        1     2  composite temperature, kelvin
//        3     1  available spare, percent
//        4     1  available spare threshold, percent
//        5     1  percentage used
//       48    16  data units written (units of 1,000 x 512 bytes)
//      128    16  power-on hours
//      160    16  media and data integrity errors
inline constexpr size_t kNvmeLogSize = 512;

// ATA SMART READ DATA (512 bytes): 30 attribute entries of 12 bytes from
// offset 2; in an entry: id +0 (0 = unused), flags +1 (2), current
// normalised value +3, worst +4, raw value +5 (6 bytes LE), reserved +11.
inline constexpr size_t kAtaSmartSize = 512;
inline constexpr size_t kAtaAttrCount = 30;
inline constexpr size_t kAtaAttrOffset = 2;
inline constexpr size_t kAtaAttrSize = 12;

// The record of an NVMe log page; none when the page is short or empty.
// The failure prediction is a separate input because the NVMe log page has
// its own warning bits.
std::optional<vol::Health> NVMe(base::ByteSpan page, bool predict);

// The record of ATA SMART data; none when the data is short or holds no
// attribute. ssd selects the SSD wear attributes and the word "block".
std::optional<vol::Health> ATA(base::ByteSpan data, bool ssd, bool predict);

// Adds the wear finding for used percent of the rated writes, when due.
void worn(vol::Health& h, int used);

// The record made from the drive's failure prediction alone.
vol::Health Failed();

// Small helpers shared by the evaluations.
vol::Health newHealth(std::string from);
// Appends a finding and raises the status: "bad" always wins, "caution"
// replaces only "good".
void problem(vol::Health& h, std::string_view level, std::string text);
// "1 " + one, or "n " + many.
std::string plural(uint64_t n, std::string_view one, std::string_view many);
// A 128-bit little-endian counter, or INT64_MAX when it does not fit.
int64_t u64(base::ByteSpan b16);

inline constexpr std::string_view kPredictText =
    "Its own health check (S.M.A.R.T.) predicts that it will fail";

}  // namespace health
