// Makes the volumes of the recovery-over-the-API tests with the Linux tools.
#include <filesystem>

#include "fixtures/fat_image.h"
#include "fixtures/ntfs_image.h"
#include "fixtures/prepared.h"
#include "recover_scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RandomBytes;
using namespace restore_real;

// Gives an empty string on success, which the preparer takes as no error; on failure the message
// from the file system.
std::string Copy(const std::string& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, ec);
  return ec ? "copy: " + ec.message() : "";
}

// Returns a message instead of building when the tools are absent; otherwise every step is chained
// with &&, so the first failing step stops the build and the image's error, or a general one, is
// returned.
fixtures::RegisterPrepared ntfs(kNtfsSet, [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  if (!fixtures::HaveNtfsTools()) return "skip: mkntfs, ntfs-3g or /dev/fuse are missing";
  fixtures::NtfsImage img(24 << 20);
  // The big.bin file is 5 MiB, which the target tests rely on for need; tiny.txt has only 90
  // bytes, small enough to stay inside its MFT record. The file kept.txt is the one file left
  // live, and the two a.jpg files in different folders make the flat-mode collision.
  bool ok = img.ok() && img.Mount() && img.Mkdir("docs") && img.Mkdir("photos/2024") &&
            img.Write("docs/report.txt", RandomBytes(5000, 1)) && img.Write("docs/a.jpg", RandomBytes(70000, 2)) &&
            img.Write("photos/2024/a.jpg", RandomBytes(300000, 3)) &&
            img.Write("photos/big.bin", RandomBytes(5 << 20, 4)) && img.Write("tiny.txt", RandomBytes(90, 5)) &&
            img.Write("CON.txt", RandomBytes(1000, 6)) && img.Write("what?.txt", RandomBytes(1000, 7)) &&
            img.Write("kept.txt", RandomBytes(1000, 8)) && img.Remove("docs/report.txt") &&
            img.Remove("docs/a.jpg") && img.Remove("photos/2024/a.jpg") && img.Remove("photos/big.bin") &&
            img.Remove("tiny.txt") && img.Remove("CON.txt") && img.Remove("what?.txt") && img.Unmount();
  if (!ok) return img.error().empty() ? "the volume could not be built" : img.error();
  // Each entry keeps its contents, so the tests can compare recovered bytes with what was written.
  for (const auto& [path, e] : img.files()) out.push_back({path, e.dir, e.deleted, e.compressed, 0, e.data});
  return Copy(img.path(), dir / kNtfsImage);
});

fixtures::RegisterPrepared fat(kFatSet, [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  if (!fixtures::FatImage::Available("FAT32")) return "skip: mkfs.vfat or mtools are missing";
  // Steps are not checked one by one; any failure is kept by the image and reported once after
  // Close.
  fixtures::FatImage img("FAT32", 48 << 20);
  img.Write("Docs/Annual Report.txt", RandomBytes(5000, 11), kFatModified);
  img.Write("Photos/Holiday/Beach Photo.jpg", RandomBytes(300000, 12), kFatModified);
  img.Write("Photos/Big Video.mp4", RandomBytes(5 << 20, 13), kFatModified);
  img.Write("Photos/Kept Photo.jpg", RandomBytes(4000, 14), kFatModified);
  img.Remove("Docs/Annual Report.txt");
  // Removing the Holiday folder deletes Beach Photo.jpg with it, and that file is still expected
  // back under its old folder.
  img.Remove("Photos/Holiday");
  img.Remove("Photos/Big Video.mp4");
  img.Close();
  if (!img.ok()) return img.Error();
  for (const fixtures::FatRecord& r : img.Files())
    out.push_back({fixtures::Backslashed(r.path), r.dir, r.deleted, false, r.mtime, r.data});
  return Copy(img.Path(), dir / kFatImage);
});

}  // namespace
