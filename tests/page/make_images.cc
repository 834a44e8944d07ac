// Makes the disk images that the page tests scan, with the real tools:
//   page_images OUTDIR
// writes OUTDIR/photos.img (NTFS, label "Photos") and OUTDIR/card.img (FAT32)
// with photos, documents and many small notes written and then deleted,
// and OUTDIR/originals/<volume path> with the bytes of every deleted file,
// so a test can compare what the program recovers. Exit code 77 when the
// tools (mkntfs, ntfs-3g with FUSE, mtools, ImageMagick) are missing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/fat_image.h"
#include "fixtures/ntfs_image.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

std::string out;

std::vector<uint8_t> photo(int seed, int w, int h) {
  TempDir t;
  std::string path = t / "p.jpg";
  RunResult r = Run("convert -seed " + std::to_string(seed) + " -size " + std::to_string(w) + "x" +
                    std::to_string(h) + " plasma:fractal -quality 85 " + path);
  if (r.code != 0) {
    std::fprintf(stderr, "convert failed: %s\n", r.out.c_str());
    std::exit(1);
  }
  return ReadFile(path);
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Keeps the bytes of a file the image will delete, under its volume path.
void original(const std::string& rel, const std::vector<uint8_t>& data) {
  fs::path p = fs::path(out) / "originals" / rel;
  fs::create_directories(p.parent_path());
  WriteFile(p.string(), data);
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return false;
}

bool makeNtfs() {
  NtfsImage img(48 << 20, 4096, "Photos");
  if (!img.ok() || !img.Mount()) return fail("ntfs: " + img.error());
  for (const char* d : {"Pictures", "Pictures/Holiday 2024", "Pictures/Family", "Documents", "Notes"}) img.Mkdir(d);
  struct Item {
    std::string rel;
    std::vector<uint8_t> data;
  };
  std::vector<Item> items = {
      {"Pictures/Holiday 2024/beach.jpg", photo(1, 800, 600)},
      {"Pictures/Holiday 2024/harbour.jpg", photo(2, 640, 480)},
      {"Pictures/Family/garden.jpg", photo(3, 720, 540)},
      // A name that is markup: the page must show it as text.
      {"Pictures/<img src=x onerror=alert(1)>.jpg", photo(4, 320, 240)},
      {"Documents/minutes.txt",
       text("Minutes of the harbour committee\n\nPresent: Ann, Bo, Cleo.\nThe new pier opens in May.\n")},
      {"Documents/budget.csv", text("item,amount\npier,12000\nlights,800\n")},
  };
  for (int i = 1; i <= 230; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "Notes/note-%03d.txt", i);
    items.push_back({name, text("Note number " + std::to_string(i) + ": remember the harbour lights.\n")});
  }
  int64_t t = 1717236000;  // 1 June 2024
  for (auto& it : items) {
    if (!img.Write(it.rel, it.data)) return fail("ntfs write: " + img.error());
    img.SetModified(it.rel, t);
    t += 3600;
  }
  // Kept on the volume, so the scan also lists a file that is not deleted.
  img.Write("Documents/keep.txt", text("still here\n"));
  for (auto& it : items) {
    if (!img.Remove(it.rel)) return fail("ntfs remove: " + img.error());
    original(it.rel, it.data);
  }
  if (!img.Unmount()) return fail("ntfs unmount: " + img.error());
  fs::copy_file(img.path(), out + "/photos.img", fs::copy_options::overwrite_existing);
  return true;
}

bool makeFat() {
  FatImage img("FAT32", 40 << 20);
  if (!img.ok()) return fail("fat: " + img.Error());
  img.Mkdir("DCIM");
  img.Mkdir("DCIM/100CANON");
  for (int i = 1; i <= 3; i++) {
    std::string rel = "DCIM/100CANON/IMG_000" + std::to_string(i) + ".JPG";
    auto data = photo(10 + i, 640, 480);
    img.Write(rel, data, 1704103200 + i * 60);  // 1 January 2024
    img.Remove(rel);
    original(rel, data);
  }
  img.Close();
  if (!img.ok()) return fail("fat: " + img.Error());
  fs::copy_file(img.Path(), out + "/card.img", fs::copy_options::overwrite_existing);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_images OUTDIR\n");
    return 2;
  }
  if (!HaveNtfsTools() || !FatImage::Available("FAT32") || !HaveTool("convert")) {
    std::fprintf(stderr, "page_images: mkntfs, ntfs-3g with FUSE, mtools or ImageMagick missing\n");
    return 77;
  }
  out = argv[1];
  fs::remove_all(out);
  fs::create_directories(out);
  return makeNtfs() && makeFat() ? 0 : 1;
}
