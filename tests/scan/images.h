// Test volumes and disks for the pipeline tests, made by the real tools,
// and small helpers to run a scan to its end and to patch image bytes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ntfs_image.h"
#include "fixtures/tools.h"
#include "scan/scan.h"
#include "vol/device.h"

namespace scantest {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t KiB = 1 << 10;

// A 64-byte-header BMP of the given total size, the rest random.
inline std::vector<uint8_t> BMP(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> b = fixtures::RandomBytes(size, seed);
  const uint8_t hdr[18] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 40, 0, 0, 0};
  std::copy(std::begin(hdr), std::end(hdr), b.begin());
  for (int i = 0; i < 4; i++) b[2 + i] = uint8_t(size >> (8 * i));
  return b;
}

// Overwrites bytes of an image file in place.
inline void Patch(const std::string& path, int64_t off, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(off);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void CopyInto(const std::string& from, const std::string& to, int64_t at) {
  auto r = fixtures::Run("dd if=" + from + " of=" + to + " bs=1M oflag=seek_bytes seek=" + std::to_string(at) +
                         " conv=notrunc,sparse status=none");
  if (r.code != 0) ADD_FAILURE() << r.out;
}

// A whole file in one read (large images).
inline std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> b(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

inline void MakeSparseFile(const std::string& path, int64_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  if (truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path;
}

// Seconds since 1970 of a day at noon (UTC).
inline int64_t Day(int y, int m, int d) { return base::FromCivil(y, m, d, 12, 0, 0).Unix(); }

// The standard NTFS test volume: a few files written, dated and deleted
// through ntfs-3g, and one that stays.
//   docs\old.txt     20 KiB, 2020-01-01, deleted
//   docs\new.txt     20 KiB, 2024-01-01, deleted
//   pics\photo.jpg  100 KiB, 2023-01-01, deleted
//   pics\pic.bmp      8 KiB, 2022-01-01, deleted (a BMP the carver knows)
//   archive.zip       1 MiB, 2021-01-01, deleted
//   keep.txt         20 KiB, live
inline std::unique_ptr<fixtures::NtfsImage> StandardNtfs(int64_t size = 32 * MiB, uint32_t seed = 1) {
  auto img = std::make_unique<fixtures::NtfsImage>(size);
  bool ok = img->Mount() && img->Mkdir("docs") && img->Mkdir("pics") &&
            img->Write("docs/old.txt", fixtures::RandomBytes(20 * KiB, seed + 1)) &&
            img->SetModified("docs/old.txt", Day(2020, 1, 1)) &&
            img->Write("docs/new.txt", fixtures::RandomBytes(20 * KiB, seed + 2)) &&
            img->SetModified("docs/new.txt", Day(2024, 1, 1)) &&
            img->Write("pics/photo.jpg", fixtures::RandomBytes(100 * KiB, seed + 3)) &&
            img->SetModified("pics/photo.jpg", Day(2023, 1, 1)) &&
            img->Write("pics/pic.bmp", BMP(8 * KiB, seed + 4)) &&
            img->SetModified("pics/pic.bmp", Day(2022, 1, 1)) &&
            img->Write("archive.zip", fixtures::RandomBytes(MiB, seed + 5)) &&
            img->SetModified("archive.zip", Day(2021, 1, 1)) &&
            img->Write("keep.txt", fixtures::RandomBytes(20 * KiB, seed + 6)) &&
            img->Remove("docs/old.txt") && img->Remove("docs/new.txt") && img->Remove("pics/photo.jpg") &&
            img->Remove("pics/pic.bmp") && img->Remove("archive.zip") && img->Unmount();
  if (!ok) ADD_FAILURE() << img->error();
  return img;
}

// A FAT32 volume image made by mkfs.vfat and filled with mtools:
//   docs\notes.txt   30 KiB, live
//   docs\gone.txt    30 KiB, deleted
//   photo.jpg        60 KiB, deleted
//   keep.txt         12 KiB, live
// Returns false (with a test failure) when a tool fails.
inline bool MakeFat32(const std::string& path, int64_t size, uint32_t seed = 10) {
  fixtures::TempDir tmp;
  MakeSparseFile(path, size);
  std::string mt = "MTOOLS_SKIP_CHECK=1 ";
  auto put = [&](const std::string& name, size_t n, uint32_t s) {
    fixtures::WriteFile(tmp / "f", fixtures::RandomBytes(n, s));
    return fixtures::Run(mt + "mcopy -i " + path + " " + (tmp / "f") + " ::" + name).code == 0;
  };
  auto run = [&](const std::string& cmd) {
    auto r = fixtures::Run(cmd);
    if (r.code != 0) ADD_FAILURE() << cmd << ": " << r.out;
    return r.code == 0;
  };
  return run("mkfs.vfat -F 32 -s 1 -n TESTFAT " + path) && run(mt + "mmd -i " + path + " ::docs") &&
         put("docs/notes.txt", 30 * KiB, seed) && put("docs/gone.txt", 30 * KiB, seed + 1) &&
         put("photo.jpg", 60 * KiB, seed + 2) && put("keep.txt", 12 * KiB, seed + 3) &&
         run(mt + "mdel -i " + path + " ::docs/gone.txt") && run(mt + "mdel -i " + path + " ::photo.jpg");
}

// Collects log lines.
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  base::LogFn fn() {
    return [this](const std::string& l) {
      std::lock_guard lk(mu);
      lines.push_back(l);
    };
  }
  // The index of the first line that begins with prefix, or -1.
  int find(const std::string& prefix) {
    std::lock_guard lk(mu);
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
  bool has(const std::string& prefix) { return find(prefix) >= 0; }
};

inline vol::DevicePtr OpenImage(const std::string& path) {
  auto d = vol::FileDevice::Open(path);
  if (!d) {
    ADD_FAILURE() << d.error().text();
    return nullptr;
  }
  return *d;
}

// Runs a scan to its end.
inline std::shared_ptr<scan::Scan> ScanToEnd(vol::Drive drive, vol::DevicePtr dev, scan::Options o,
                                             base::LogFn log = nullptr) {
  auto s = scan::Scan::Start(std::move(drive), std::move(dev), std::move(o), std::move(log));
  s->Wait();
  return s;
}

inline std::vector<found::FilePtr> ListOf(const scan::Scan& s) {
  auto v = s.Files();
  std::vector<found::FilePtr> out;
  for (size_t i = 0; i < v.list.size(); i++) out.push_back(v.list.ptr(i));
  return out;
}

inline found::FilePtr Named(const std::vector<found::FilePtr>& files, const std::string& path) {
  for (const auto& f : files)
    if (f->Path() == path) return f;
  return nullptr;
}

}  // namespace scantest
