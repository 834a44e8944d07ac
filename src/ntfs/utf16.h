// UTF-16LE text as NTFS and the Recycle Bin store it.
#pragma once

#include <string>

#include "base/bytes.h"

namespace ntfs {

// Decodes len(b)/2 little-endian UTF-16 units to UTF-8 (an odd last byte is
// ignored). An unpaired surrogate becomes U+FFFD. No terminator is looked
// for: a NUL unit decodes to a NUL character.
std::string utf16le(base::ByteSpan b);

}  // namespace ntfs
