// Makes the real volumes of the real-volume tests with mkfs.vfat and mtools,
// and mkfs.exfat and exfat-fuse (the sets fat-real-KIND).
#include <filesystem>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"
#include "real_volume_scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FatImage;
using fixtures::RandomBytes;
using namespace fatfs_real;

// The scene every kind gets: a folder tree, long and Unicode names, deleted
// files, a deleted folder with a subfolder, an empty deleted file, and a
// deleted file whose space a newer file partly takes.
struct Scene {
  int64_t cluster;
  void Build(FatImage& img) {
    int64_t t = 1600000000;
    // Written first, so its clusters are the first ones freed.
    img.Write(kVictim, RandomBytes(size_t(cluster * 8), 9), t += 10);
    img.Write("Keep Me.txt", RandomBytes(3000, 1), t += 10);
    img.Write("Docs/Report final version.docx", RandomBytes(5000, 2), t += 10);
    img.Write("Docs/Ünïcødé 文件.txt", RandomBytes(1500, 3), t += 10);
    img.Write("Docs/A long file name that needs several entries for sure.bin",
              RandomBytes(9000, 4), t += 10);
    img.Write("Docs/SHORT.TXT", RandomBytes(700, 5), t += 10);
    img.Write("Docs/Empty File.dat", {}, t += 10);
    img.Write("Photos/Old/Holiday.jpg", RandomBytes(7000, 6), t += 10);
    img.Write("Photos/Old/Deeper/Notes.txt", RandomBytes(100, 7), t += 10);
    img.Write("Photos/New.jpg", RandomBytes(2000, 8), t += 10);
    img.Remove(kVictim);
    img.Remove("Docs/Ünïcødé 文件.txt");
    img.Remove("Docs/A long file name that needs several entries for sure.bin");
    img.Remove("Docs/SHORT.TXT");
    img.Remove("Docs/Empty File.dat");
    img.Remove("Photos/Old");
    // Takes the first three of the victim's clusters; its entry goes at the
    // end of the root folder, which has no free slots.
    img.ForgetFreeHint();
    img.Write("Newcomer.bin", RandomBytes(size_t(cluster * 3), 10), t += 10);
    img.Close();
  }
};

bool registered = [] {
  for (const Case& c : kCases)
    fixtures::RegisterPrepared(SetName(c.kind), [c](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
      if (!FatImage::Available(c.kind)) return "skip: the " + c.kind + " tools are missing";
      FatImage img(c.kind, c.bytes, c.cluster);
      Scene{c.cluster}.Build(img);
      if (!img.ok()) return img.Error();
      for (const fixtures::FatRecord& r : img.Files())
        out.push_back({fixtures::Backslashed(r.path), r.dir, r.deleted, false, r.mtime, r.data});
      std::error_code ec;
      fs::copy_file(img.Path(), dir / kImage, ec);
      return ec ? "copy: " + ec.message() : "";
    });
  return true;
}();

}  // namespace
