// UTF-16 text as disks and files store it (NTFS and FAT names, Recycle Bin
// paths, ID3 tags, text files with a byte-order mark), decoded to UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace base {

// Decodes size(b)/2 UTF-16 units in the given byte order (an odd last byte
// is ignored). An unpaired surrogate becomes U+FFFD. No terminator is looked
// for: a NUL unit decodes to a NUL character.
std::string Utf16(ByteSpan b, bool bigEndian = false);

// Appends code point cp (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace base
