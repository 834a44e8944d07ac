// $ATTRIBUTE_LIST entries: which record holds each attribute of a file
// whose attributes do not fit in one record.
//
//   offset  width  field
//   0       4      attribute type
//   4       2      entry length
//   6       1      name length in UTF-16 units
//   7       1      name offset within the entry
//   16      8      reference of the record holding the attribute
//                  (record number in the low 48 bits)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ntfs {

struct ListEntry {
  uint32_t typ = 0;
  std::string name;
  int64_t rec = 0;
};

// Decodes the entries of an attribute list value; stops quietly at an
// entry shorter than 26 bytes or one reaching past b.
std::vector<ListEntry> listEntries(base::ByteSpan b);

}  // namespace ntfs
