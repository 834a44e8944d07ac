// Test volumes and disks made by the real tools (mkntfs and ntfs-3g,
// mkfs.vfat and mtools, dd): used by the makers of the scan tests' prepared
// sets and by the tests that run on Linux only. Errors come back as text, so
// a maker can use them outside a test.
#pragma once

#include <memory>
#include <string>

#include "fixtures/ntfs_image.h"
#include "fixtures/tools.h"
#include "scan/bytes.h"

namespace scantest {

// Copies an image into another at a byte offset, keeping holes; "" or why not.
inline std::string CopyInto(const std::string& from, const std::string& to, int64_t at) {
  auto r = fixtures::Run("dd if=" + from + " of=" + to + " bs=1M oflag=seek_bytes seek=" + std::to_string(at) +
                         " conv=notrunc,sparse status=none");
  return r.code == 0 ? "" : "dd into " + to + ": " + r.out;
}

// The standard NTFS test volume: a few files written, dated and deleted
// through ntfs-3g, and one that stays. When a step fails, ok() is false and
// error() tells why.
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
  (void)ok;  // every failing step leaves its reason in error()
  return img;
}

// A FAT32 volume image made by mkfs.vfat and filled with mtools:
//   docs\notes.txt   30 KiB, live
//   docs\gone.txt    30 KiB, deleted
//   photo.jpg        60 KiB, deleted
//   keep.txt         12 KiB, live
// Answers "" when made, else the failing command and its output.
inline std::string MakeFat32(const std::string& path, int64_t size, uint32_t seed = 10) {
  fixtures::TempDir tmp;
  if (!MakeSparseFile(path, size)) return "could not make " + path;
  const std::string mt = "MTOOLS_SKIP_CHECK=1 ";
  std::string err;
  auto run = [&](const std::string& cmd) {
    auto r = fixtures::Run(cmd);
    if (r.code != 0) err = cmd + ": " + r.out;
    return r.code == 0;
  };
  auto put = [&](const std::string& name, size_t n, uint32_t s) {
    fixtures::WriteFile(tmp / "f", fixtures::RandomBytes(n, s));
    return run(mt + "mcopy -i " + path + " " + (tmp / "f") + " ::" + name);
  };
  bool ok = run("mkfs.vfat -F 32 -s 1 -n TESTFAT " + path) && run(mt + "mmd -i " + path + " ::docs") &&
            put("docs/notes.txt", 30 * KiB, seed) && put("docs/gone.txt", 30 * KiB, seed + 1) &&
            put("photo.jpg", 60 * KiB, seed + 2) && put("keep.txt", 12 * KiB, seed + 3) &&
            run(mt + "mdel -i " + path + " ::docs/gone.txt") && run(mt + "mdel -i " + path + " ::photo.jpg");
  return ok ? "" : err;
}

}  // namespace scantest
