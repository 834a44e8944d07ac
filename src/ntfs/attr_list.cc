/*
 * Splits an NTFS attribute list into ListEntry values. Each entry gives its attribute type, its
 * record number masked with kRefMask, and its UTF-16 name when that lies inside the entry.
 */
#include "ntfs/attr_list.h"

#include "ntfs/record.h"
#include "base/utf16.h"

namespace ntfs {

namespace {
constexpr size_t kMinEntry = 26;
}

std::vector<ListEntry> listEntries(base::ByteSpan b) {
  std::vector<ListEntry> out;
  size_t pos = 0;
  while (b.size() - pos >= kMinEntry) {
    size_t len = base::U16le(b, pos + 4);
    // A length below 26 or past the buffer ends parsing. This also keeps a zero length from
    // looping forever.
    if (len < kMinEntry || len > b.size() - pos) break;
    base::ByteSpan e = b.subspan(pos, len);
    ListEntry& le = out.emplace_back();
    le.typ = base::U32le(e, 0);
    le.rec = int64_t(base::U64le(e, 16) & uint64_t(kRefMask));
    size_t nameLen = e[6], nameOff = e[7];
    // A name whose offset and length run past the entry is left empty, and the entry is kept.
    if (nameLen != 0 && nameOff + 2 * nameLen <= len) le.name = base::Utf16(e.subspan(nameOff, 2 * nameLen));
    pos += len;
  }
  return out;
}

}  // namespace ntfs
