// Safe file names for the recovery target. Names come from the scanned
// drive and may hold anything; what comes out can be created inside the
// target folder on any file system the program writes to (NTFS, FAT, exFAT,
// ext4) and never names a folder above it.
#pragma once

#include <string>
#include <string_view>

namespace restore {

// The longest cleaned name in bytes, and the longest extension kept when a
// longer name is shortened.
inline constexpr size_t kMaxName = 240;
inline constexpr size_t kMaxKeptExt = 20;

// A name that the target accepts: characters below 32, the nine characters
// < > : " / \ | ? *, the text-direction controls and bytes that are not
// valid UTF-8 become "_"; trailing
// spaces and dots go; device names (CON, PRN, AUX, NUL, COM0-9, LPT0-9) get
// a leading "_"; names over 240 bytes are cut, keeping a short extension.
// Never empty, never "." or "..".
std::string Clean(std::string_view name);

// Splits a name at the last dot: {"photo", ".jpg"}; the extension is empty
// when there is no dot.
struct NameParts {
  std::string base;
  std::string ext;
};
NameParts SplitExt(std::string_view name);

}  // namespace restore
