// Tiny hand-made FAT and exFAT volumes in memory, for the damage that real
// tools never write: looping or crossing chains, orphan long-name parts,
// folder loops, deep nesting, broken exFAT entry sets.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatfs/volume.h"
#include "vol/device.h"

namespace mini {

using Entry = std::array<uint8_t, 32>;

inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

// A FAT12/16/32 volume: 512-byte sectors, spc sectors per cluster, 1
// reserved sector, one FAT, 64 root entries on FAT12/16, root folder at
// cluster 2 on FAT32.
struct Fat {
  std::string kind;
  int64_t clusters;
  int64_t spc;
  int64_t fatSectors;
  int64_t rootSectors;
  std::vector<uint8_t> img;

  Fat(std::string k, int64_t n, int64_t sectorsPerCluster = 1)
      : kind(std::move(k)), clusters(n), spc(sectorsPerCluster) {
    int bits = kind == "FAT12" ? 12 : kind == "FAT16" ? 16 : 32;
    fatSectors = ((n + 2) * bits / 8 + 2 + 511) / 512;
    rootSectors = kind == "FAT32" ? 0 : 4;
    int64_t total = 1 + fatSectors + rootSectors + n * spc;
    img.assign(size_t(total * 512), 0);
    uint8_t* b = img.data();
    b[0] = 0xEB;
    std::memcpy(b + 3, "MSWIN4.1", 8);
    Put16(b + 11, 512);
    b[13] = uint8_t(spc);
    Put16(b + 14, 1);
    b[16] = 1;
    Put16(b + 17, kind == "FAT32" ? 0 : 64);
    if (total < 65536 && kind != "FAT32")
      Put16(b + 19, uint32_t(total));
    else
      Put32(b + 32, uint32_t(total));
    if (kind == "FAT32") {
      Put32(b + 36, uint32_t(fatSectors));
      Put32(b + 44, 2);
    } else {
      Put16(b + 22, uint32_t(fatSectors));
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    SetFat(0, 0xFFFFFF8);
    SetFat(1, 0xFFFFFFF);
    if (kind == "FAT32") SetFat(2, 0xFFFFFFF);
  }

  int64_t fatStart() const { return 512; }
  int64_t rootStart() const { return 512 * (1 + fatSectors); }
  int64_t dataStart() const { return 512 * (1 + fatSectors + rootSectors); }
  int64_t clusterSize() const { return 512 * spc; }
  int64_t off(int64_t c) const { return dataStart() + (c - 2) * clusterSize(); }
  // Where the root folder's entries go.
  int64_t root() const { return kind == "FAT32" ? off(2) : rootStart(); }
  uint32_t eoc() const { return kind == "FAT12" ? 0xFFF : kind == "FAT16" ? 0xFFFF : 0xFFFFFFF; }

  void SetFat(int64_t c, uint32_t v) {
    uint8_t* f = img.data() + fatStart();
    if (kind == "FAT12") {
      v &= 0xFFF;
      size_t p = size_t(c * 3 / 2);
      if (c % 2) {
        f[p] = uint8_t((f[p] & 0x0F) | (v << 4));
        f[p + 1] = uint8_t(v >> 4);
      } else {
        f[p] = uint8_t(v);
        f[p + 1] = uint8_t((f[p + 1] & 0xF0) | (v >> 8));
      }
    } else if (kind == "FAT16") {
      Put16(f + c * 2, v & 0xFFFF);
    } else {
      Put32(f + c * 4, v);
    }
  }
  // Links the clusters in order and ends the chain.
  void Chain(const std::vector<int64_t>& cs) {
    for (size_t i = 0; i < cs.size(); i++)
      SetFat(cs[i], i + 1 < cs.size() ? uint32_t(cs[i + 1]) : eoc());
  }
  // Writes entries at a byte offset of the image.
  void Put(int64_t at, const std::vector<Entry>& es) {
    for (size_t i = 0; i < es.size(); i++) std::memcpy(img.data() + at + 32 * i, es[i].data(), 32);
  }
  void Fill(int64_t c, uint8_t byte) {
    std::memset(img.data() + off(c), byte, size_t(clusterSize()));
  }

  vol::DevicePtr Device() const { return std::make_shared<vol::MemDevice>(img); }
};

// A device over bytes that fails every read touching [badFrom, badTo).
class FailingDevice : public vol::Device {
 public:
  FailingDevice(std::vector<uint8_t> b, int64_t badFrom, int64_t badTo)
      : mem_(std::move(b)), from_(badFrom), to_(badTo) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    if (off < to_ && off + int64_t(buf.size()) > from_) {
      std::fill(buf.begin(), buf.end(), 0);
      return {0, base::Error("input/output error")};
    }
    return mem_.ReadAt(buf, off);
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return 512; }
  int64_t Size() const override { return mem_.Size(); }

 private:
  vol::MemDevice mem_;
  int64_t from_, to_;
};

// A short entry; name11 is the 8.3 name blank-padded to 11 bytes.
inline Entry Short(const std::string& name11, uint8_t attr, uint32_t first, uint32_t size,
                   uint16_t date = 0, uint16_t time = 0) {
  Entry e{};
  std::memset(e.data(), ' ', 11);
  std::memcpy(e.data(), name11.data(), std::min<size_t>(11, name11.size()));
  e[11] = attr;
  Put16(&e[14], time);
  Put16(&e[16], date);
  Put16(&e[20], first >> 16);
  Put16(&e[22], time);
  Put16(&e[24], date);
  Put16(&e[26], first & 0xFFFF);
  Put32(&e[28], size);
  return e;
}

inline uint8_t Checksum(const Entry& shortEntry) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; i++) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
  return sum;
}

// The long-name parts of an ASCII name, last part first, ready to precede
// the short entry they belong to.
inline std::vector<Entry> Long(const std::string& name, uint8_t checksum) {
  static constexpr size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  size_t parts = (name.size() + 12) / 13;
  std::vector<Entry> out;
  for (size_t k = parts; k-- > 0;) {
    Entry e{};
    e[0] = uint8_t(k + 1) | (k + 1 == parts ? 0x40 : 0);
    e[11] = 0x0F;
    e[13] = checksum;
    for (size_t u = 0; u < 13; u++) {
      size_t i = k * 13 + u;
      uint16_t v = i < name.size() ? uint8_t(name[i]) : i == name.size() ? 0 : 0xFFFF;
      Put16(&e[kUnits[u]], v);
    }
    out.push_back(e);
  }
  return out;
}

// A short entry with its long name in front.
inline std::vector<Entry> Named(const std::string& longName, const Entry& shortEntry) {
  auto es = Long(longName, Checksum(shortEntry));
  es.push_back(shortEntry);
  return es;
}

// "." and ".." entries that start a folder's first cluster.
inline std::vector<Entry> Dots(uint32_t self, uint32_t parent) {
  return {Short(".", 0x10, self, 0), Short("..", 0x10, parent, 0)};
}

// An exFAT volume: 512-byte sectors, 4 KiB clusters, FAT at sector 8, the
// cluster heap at sector 16; cluster 2 holds the allocation bitmap and
// cluster 3 the root folder, whose first entry names the bitmap.
struct ExFat {
  static constexpr int64_t kCluster = 4096;
  int64_t clusters;
  std::vector<uint8_t> img;

  explicit ExFat(int64_t n) : clusters(n) {
    img.assign(size_t(16 * 512 + n * kCluster), 0);
    uint8_t* b = img.data();
    b[0] = 0xEB;
    std::memcpy(b + 3, "EXFAT   ", 8);
    Put32(b + 80, 8);
    Put32(b + 84, 8);
    Put32(b + 88, 16);
    Put32(b + 92, uint32_t(n));
    Put32(b + 96, 3);
    Put64(b + 72, uint64_t(img.size() / 512));
    b[108] = 9;
    b[109] = 3;
    b[110] = 1;
    b[510] = 0x55;
    b[511] = 0xAA;
    Chain({2});
    Chain({3});
    Use(2);
    Use(3);
    Put(off(3), {BitmapEntry(0, 2, uint64_t((n + 7) / 8))});
  }

  int64_t off(int64_t c) const { return 16 * 512 + (c - 2) * kCluster; }
  void SetFat(int64_t c, uint32_t v) { Put32(img.data() + 8 * 512 + c * 4, v); }
  void Chain(const std::vector<int64_t>& cs) {
    for (size_t i = 0; i < cs.size(); i++)
      SetFat(cs[i], i + 1 < cs.size() ? uint32_t(cs[i + 1]) : 0xFFFFFFFF);
  }
  // Marks a cluster in use in the allocation bitmap (cluster 2).
  void Use(int64_t c) { img[size_t(off(2) + (c - 2) / 8)] |= uint8_t(1 << ((c - 2) % 8)); }
  void Put(int64_t at, const std::vector<Entry>& es) {
    for (size_t i = 0; i < es.size(); i++) std::memcpy(img.data() + at + 32 * i, es[i].data(), 32);
  }

  static Entry BitmapEntry(uint8_t flags, uint32_t first, uint64_t length) {
    Entry e{};
    e[0] = 0x81;
    e[1] = flags;
    Put32(&e[20], first);
    Put64(&e[24], length);
    return e;
  }

  vol::DevicePtr Device() const { return std::make_shared<vol::MemDevice>(img); }
};

// An exFAT entry set: file entry, stream entry, name entries. deleted clears
// the in-use bits; count overrides the secondary count when not negative.
inline std::vector<Entry> Set(const std::string& name, bool dir, uint32_t first, uint64_t length,
                              bool noChain = false, bool deleted = false, int count = -1,
                              uint32_t modified = 0) {
  uint8_t use = deleted ? 0 : 0x80;
  size_t names = (name.size() + 14) / 15;
  Entry f{}, s{};
  f[0] = 0x05 | use;
  f[1] = uint8_t(count >= 0 ? count : int(1 + names));
  Put16(&f[4], dir ? 0x10 : 0x20);
  Put32(&f[8], modified);
  Put32(&f[12], modified);
  s[0] = 0x40 | use;
  s[1] = noChain ? 0x03 : 0x01;
  s[3] = uint8_t(name.size());
  Put32(&s[20], first);
  Put64(&s[24], length);
  std::vector<Entry> out = {f, s};
  for (size_t k = 0; k < names; k++) {
    Entry n{};
    n[0] = 0x41 | use;
    for (size_t u = 0; u < 15 && k * 15 + u < name.size(); u++)
      Put16(&n[2 + 2 * u], uint8_t(name[k * 15 + u]));
    out.push_back(n);
  }
  return out;
}

// The set with its checksum (offset 2 of the file entry) as the volume
// wrote it: over every entry, with the in-use bits set, but the checksum.
inline std::vector<Entry> Summed(std::vector<Entry> set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size() * 32; i++) {
    if (i == 2 || i == 3) continue;
    uint8_t x = set[i / 32][i % 32];
    if (i % 32 == 0) x |= 0x80;
    sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + x);
  }
  Put16(&set[0][2], sum);
  return set;
}

}  // namespace mini
