// Writing little- and big-endian fields into hand-built blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extfs_test {

// Stores v low byte first, keeping only its low 16 bits: 0x1234 gives 0x34 then 0x12. Bytes off
// and off+1 must lie inside b.
inline void Le16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b[off] = uint8_t(v);
  b[off + 1] = uint8_t(v >> 8);
}
inline void Le32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void Be16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b[off] = uint8_t(v >> 8);
  b[off + 1] = uint8_t(v);
}
// Shift 24 - 8i writes the highest byte first: 0x01020304 gives 01 02 03 04.
inline void Be32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// A folder entry; returns the offset after its record.
inline size_t DirRec(std::vector<uint8_t>& b, size_t off, uint32_t ino, uint16_t rec, const std::string& name,
                     uint8_t type = 1) {
  // Record layout: inode at 0, record length at 4, name length at 6, type at 7, name from 8.
  Le32(b, off, ino);
  Le16(b, off + 4, rec);
  b[off + 6] = uint8_t(name.size());
  b[off + 7] = type;
  for (size_t i = 0; i < name.size(); i++) b[off + 8 + i] = uint8_t(name[i]);
  // The next record starts rec bytes on, not after the name, so rec must be at least 8 plus the
  // name's length.
  return off + rec;
}

}  // namespace extfs_test
