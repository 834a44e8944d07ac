// Hand-made NTFS bytes for what the real tools never write: torn records,
// folder cycles, run lists pointing off the volume, sequence numbers off by
// one. Rec builds one MFT record (with its update sequence applied, as on
// disk); Image lays out a tiny volume around a list of records. Shared by
// the unit tests and the fuzz target's seed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ntfs/runs.h"

namespace ntfs_test {

inline void Put16(std::vector<uint8_t>& b, size_t off, uint64_t v) {
  for (int i = 0; i < 2; i++) b[off + i] = uint8_t(v >> (8 * i));
}
inline void Put32(std::vector<uint8_t>& b, size_t off, uint64_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}
inline void Put64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
  for (int i = 0; i < 8; i++) b[off + i] = uint8_t(v >> (8 * i));
}
inline size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

// UTF-8 text to UTF-16LE bytes (code points up to U+FFFF, enough for tests).
inline std::vector<uint8_t> U16(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = uint8_t(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    if (n == 2) c = (c & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F);
    if (n == 3) c = (c & 0x0F) << 12 | (uint8_t(s[i + 1]) & 0x3F) << 6 | (uint8_t(s[i + 2]) & 0x3F);
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
    i += n;
  }
  return out;
}

// Encodes runs (lcn -1: sparse) as a run list, ending with a 0 byte.
inline std::vector<uint8_t> EncodeRuns(const std::vector<ntfs::Run>& runs) {
  std::vector<uint8_t> out;
  int64_t prev = 0;
  auto width = [](int64_t v, bool isSigned) {
    int w = 1;
    while (w < 8) {
      int64_t lo = isSigned ? -(int64_t(1) << (8 * w - 1)) : 0;
      int64_t hi = isSigned ? (int64_t(1) << (8 * w - 1)) - 1 : (int64_t(1) << (8 * w)) - 1;
      if (v >= lo && v <= hi) break;
      w++;
    }
    return w;
  };
  for (const ntfs::Run& r : runs) {
    int L = width(r.n, false);
    int O = r.lcn < 0 ? 0 : width(r.lcn - prev, true);
    out.push_back(uint8_t(O << 4 | L));
    for (int i = 0; i < L; i++) out.push_back(uint8_t(r.n >> (8 * i)));
    for (int i = 0; i < O; i++) out.push_back(uint8_t((r.lcn - prev) >> (8 * i)));
    if (r.lcn >= 0) prev = r.lcn;
  }
  out.push_back(0);
  return out;
}

constexpr uint16_t kInUse = 1, kDir = 2;

// One MFT record, built attribute by attribute.
class Rec {
 public:
  explicit Rec(uint16_t flags = kInUse, uint16_t seq = 1, int64_t base = 0, size_t size = 1024)
      : size_(size), flags_(flags), seq_(seq), base_(base) {}

  Rec& Attr(uint32_t typ, const std::vector<uint8_t>& body) {
    attrs_.push_back({typ, body});
    return *this;
  }
  Rec& Resident(uint32_t typ, const std::vector<uint8_t>& value, const std::string& name = "",
                uint16_t flags = 0) {
    std::vector<uint8_t> n = U16(name);
    size_t valueOff = Align8(24 + n.size());
    std::vector<uint8_t> a(Align8(valueOff + value.size()));
    a[8] = 0;
    a[9] = uint8_t(n.size() / 2);
    Put16(a, 10, n.empty() ? 0 : 24);
    Put16(a, 12, flags);
    Put32(a, 16, value.size());
    Put16(a, 20, valueOff);
    std::copy(n.begin(), n.end(), a.begin() + 24);
    std::copy(value.begin(), value.end(), a.begin() + ptrdiff_t(valueOff));
    return Attr(typ, a);
  }
  Rec& NonResident(uint32_t typ, const std::vector<ntfs::Run>& runs, int64_t realSize,
                   int64_t startVcn = 0, int64_t lastVcn = -2, const std::string& name = "",
                   uint16_t flags = 0) {
    std::vector<uint8_t> n = U16(name);
    std::vector<uint8_t> rl = EncodeRuns(runs);
    if (lastVcn == -2) {
      lastVcn = startVcn - 1;
      for (const auto& r : runs) lastVcn += r.n;
    }
    size_t runOff = Align8(64 + n.size());
    std::vector<uint8_t> a(Align8(runOff + rl.size()));
    a[8] = 1;
    a[9] = uint8_t(n.size() / 2);
    Put16(a, 10, n.empty() ? 0 : 64);
    Put16(a, 12, flags);
    Put64(a, 16, uint64_t(startVcn));
    Put64(a, 24, uint64_t(lastVcn));
    Put16(a, 32, runOff);
    Put64(a, 40, uint64_t(realSize));
    Put64(a, 48, uint64_t(realSize));
    Put64(a, 56, uint64_t(realSize));
    std::copy(n.begin(), n.end(), a.begin() + 64);
    std::copy(rl.begin(), rl.end(), a.begin() + ptrdiff_t(runOff));
    return Attr(typ, a);
  }
  // $STANDARD_INFORMATION with creation and modification FILETIMEs.
  Rec& Times(uint64_t created, uint64_t modified) {
    std::vector<uint8_t> v(48);
    Put64(v, 0, created);
    Put64(v, 8, modified);
    return Resident(0x10, v);
  }
  // $FILE_NAME: namespace 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS.
  Rec& Name(int64_t parent, uint16_t pseq, const std::string& name, uint8_t ns = 1) {
    std::vector<uint8_t> n = U16(name);
    std::vector<uint8_t> v(66 + n.size());
    Put64(v, 0, uint64_t(parent) | uint64_t(pseq) << 48);
    v[64] = uint8_t(n.size() / 2);
    v[65] = ns;
    std::copy(n.begin(), n.end(), v.begin() + 66);
    return Resident(0x30, v);
  }
  // Resident unnamed $DATA.
  Rec& Inline(const std::vector<uint8_t>& value, uint16_t flags = 0) {
    return Resident(0x80, value, "", flags);
  }
  // Non-resident unnamed $DATA.
  Rec& Data(const std::vector<ntfs::Run>& runs, int64_t size, uint16_t flags = 0,
            int64_t startVcn = 0, int64_t lastVcn = -2) {
    return NonResident(0x80, runs, size, startVcn, lastVcn, "", flags);
  }
  // A resident $ATTRIBUTE_LIST naming (type, record) pairs.
  Rec& List(const std::vector<std::pair<uint32_t, int64_t>>& entries) {
    std::vector<uint8_t> v;
    for (auto [typ, rec] : entries) {
      std::vector<uint8_t> e(32);
      Put32(e, 0, typ);
      Put16(e, 4, 32);
      e[7] = 26;
      Put64(e, 16, uint64_t(rec));
      v.insert(v.end(), e.begin(), e.end());
    }
    return Resident(0x20, v);
  }

  // The record as on disk: update sequence applied (check value 0x0001).
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> r(size_);
    size_t count = size_ / 512 + 1;
    size_t usa = 48;
    size_t pos = Align8(usa + 2 * count);
    std::copy_n("FILE", 4, r.begin());
    Put16(r, 4, usa);
    Put16(r, 6, count);
    Put16(r, 16, seq_);
    Put16(r, 18, 1);
    Put16(r, 20, pos);
    Put16(r, 22, flags_);
    Put32(r, 28, size_);
    Put64(r, 32, uint64_t(base_));
    for (const auto& [typ, body] : attrs_) {
      std::vector<uint8_t> a = body;
      Put32(a, 0, typ);
      Put32(a, 4, a.size());
      std::copy(a.begin(), a.end(), r.begin() + ptrdiff_t(pos));
      pos += a.size();
    }
    Put32(r, pos, 0xFFFFFFFF);
    Put32(r, 24, pos + 8);
    Put16(r, usa, 1);
    for (size_t i = 1; i < count; i++) {
      size_t end = i * 512 - 2;
      r[usa + 2 * i] = r[end];
      r[usa + 2 * i + 1] = r[end + 1];
      Put16(r, end, 1);
    }
    return r;
  }

 private:
  size_t size_;
  uint16_t flags_, seq_;
  int64_t base_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> attrs_;
};

// A tiny volume: 512-byte clusters, 1024-byte records, the MFT at cluster
// kMftCluster with kMftRecords records, the bitmap right after it, data
// from kDataCluster on. Records 0 ($MFT), 5 (root) and 6 ($Bitmap) are
// made for you; set the others with Set.
class Image {
 public:
  static constexpr int64_t kClusterSize = 512;
  static constexpr int64_t kRecordSize = 1024;
  static constexpr int64_t kClusters = 2048;  // 1 MiB
  static constexpr int64_t kMftCluster = 16;
  static constexpr int64_t kMftRecords = 64;
  static constexpr int64_t kBitmapCluster = kMftCluster + kMftRecords * kRecordSize / kClusterSize;
  static constexpr int64_t kDataCluster = kBitmapCluster + 1;

  Image() {
    Set(5, Rec(kInUse | kDir, 5).Name(5, 5, "."));
    for (int64_t c = 0; c < kDataCluster; c++) MarkUsed(c);
  }

  Image& Set(int64_t n, const Rec& r) {
    recs_[n] = r.Bytes();
    return *this;
  }
  Image& SetRaw(int64_t n, std::vector<uint8_t> bytes) {
    recs_[n] = std::move(bytes);
    return *this;
  }
  Image& MarkUsed(int64_t c) {
    used_.push_back(c);
    return *this;
  }
  Image& Write(int64_t cluster, const std::vector<uint8_t>& data) {
    writes_.push_back({cluster, data});
    return *this;
  }
  // Replaces record 0; by default it is a plain $MFT over kMftRecords records.
  Image& SetMft(const Rec& r) {
    mft_ = r.Bytes();
    return *this;
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> img(size_t(kClusters * kClusterSize));
    std::copy_n("NTFS    ", 8, img.begin() + 3);
    Put16(img, 11, 512);
    img[13] = 1;
    Put64(img, 40, uint64_t(kClusters));
    Put64(img, 48, uint64_t(kMftCluster));
    img[64] = 0xF6;  // 2^10 = 1024-byte records
    img[510] = 0x55;
    img[511] = 0xAA;

    auto put = [&](int64_t n, const std::vector<uint8_t>& b) {
      std::copy(b.begin(), b.end(), img.begin() + ptrdiff_t(kMftCluster * kClusterSize + n * kRecordSize));
    };
    int64_t mftClusters = kMftRecords * kRecordSize / kClusterSize;
    put(0, mft_.empty() ? Rec(kInUse)
                              .Name(5, 5, "$MFT")
                              .Data({{0, kMftCluster, mftClusters}}, kMftRecords * kRecordSize)
                              .Bytes()
                        : mft_);
    put(6, Rec(kInUse).Name(5, 5, "$Bitmap").Data({{0, kBitmapCluster, 1}}, kClusters / 8).Bytes());
    for (const auto& [n, b] : recs_) put(n, b);

    std::vector<uint8_t> bits(size_t(kClusters / 8));
    for (int64_t c : used_) bits[size_t(c / 8)] |= uint8_t(1 << (c % 8));
    std::copy(bits.begin(), bits.end(), img.begin() + ptrdiff_t(kBitmapCluster * kClusterSize));
    for (const auto& [c, d] : writes_) std::copy(d.begin(), d.end(), img.begin() + ptrdiff_t(c * kClusterSize));
    return img;
  }

 private:
  std::map<int64_t, std::vector<uint8_t>> recs_;
  std::vector<uint8_t> mft_;
  std::vector<int64_t> used_;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes_;
};

}  // namespace ntfs_test
