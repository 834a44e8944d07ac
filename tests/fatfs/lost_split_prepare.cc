// Makes the volumes of the lost-folder and split-file tests with mkfs.vfat
// and mtools (which, once the free-space hint is gone, fill holes in address
// order) or mkfs.exfat and exfat-fuse, and ImageMagick (the sets
// fat-split-KIND).
#include <filesystem>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"
#include "lost_split_scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FatImage;
using fixtures::RandomBytes;

// A JPEG made by ImageMagick, large enough to span several clusters.
std::vector<uint8_t> Jpeg(int w, int h, const std::string& seed) {
  fixtures::TempDir dir;
  std::string out = (dir.path() / "p.jpg").string();
  auto r = fixtures::Run("convert -seed " + seed + " -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " plasma:fractal -quality 92 " + fixtures::ShellQuote(out));
  return r.code == 0 ? fixtures::ReadFile(out) : std::vector<uint8_t>{};
}

void Build(FatImage& img, int64_t cluster, const std::vector<uint8_t>& photo, const std::vector<uint8_t>& beach) {
  // A folder tree, deleted below once the rest is written (its space must
  // not take the writes that follow).
  img.Write("Trip/Day1/Beach.jpg", beach);
  img.Write("Trip/Day1/Notes.txt", RandomBytes(700, 8));
  img.Write("Trip/List of things.txt", RandomBytes(300, 9));
  // Live files two clusters long with two-cluster holes between them.
  for (int i = 0; i < 12; i++) img.Write("Fill/F" + std::to_string(i) + ".bin", RandomBytes(size_t(cluster * 2), 100 + i));
  for (int i = 0; i < 12; i += 2) img.Remove("Fill/F" + std::to_string(i) + ".bin");
  // Written into the holes, around the live files, then deleted.
  img.Mkdir("Split");
  img.ForgetFreeHint();
  img.Write("Split/Photo.jpg", photo);
  img.ForgetFreeHint();
  img.Write("Split/Data.bin", RandomBytes(size_t(cluster * 3 + 100), 7));
  img.Remove("Split/Photo.jpg");
  img.Remove("Split/Data.bin");
  // The tree's top entry is overwritten after its deletion: mtools puts new
  // entries into the first deleted slots of the root, and empty files take
  // no clusters.
  img.Remove("Trip");
  img.Write("E1.TXT", {});
  img.Write("E2.TXT", {});
  img.Close();
}

bool registered = [] {
  for (const fatfs_split::Case& c : fatfs_split::kCases)
    fixtures::RegisterPrepared(fatfs_split::SetName(c.kind), [c](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
      if (!FatImage::Available(c.kind) || !fixtures::HaveTool("convert"))
        return "skip: the " + c.kind + " tools or ImageMagick are missing";
      std::vector<uint8_t> photo = Jpeg(int(c.cluster / 8), 90, "1"), beach = Jpeg(160, 120, "2");
      if (photo.empty() || beach.empty()) return "convert made no JPEG";
      FatImage img(c.kind, c.bytes, c.cluster);
      Build(img, c.cluster, photo, beach);
      if (!img.ok()) return img.Error();
      for (const fixtures::FatRecord& r : img.Files())
        out.push_back({fixtures::Backslashed(r.path), r.dir, r.deleted, false, r.mtime, r.data});
      std::error_code ec;
      fs::copy_file(img.Path(), dir / fatfs_split::kImage, ec);
      return ec ? "copy: " + ec.message() : "";
    });
  return true;
}();

}  // namespace
