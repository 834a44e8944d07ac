// Makes the images the Windows build is checked on, with the Linux tools
// that the Linux tests use (mkntfs and ntfs-3g, mkfs.vfat and mtools): an
// NTFS and a FAT32 volume, each with kept and deleted files in folders, one
// with a non-ASCII name. Writes into the folder given:
//   ntfs.img fat32.img   the volumes
//   truth.tsv            image, volume path (backslashes), 1 when deleted,
//                        the file holding the bytes written
//   data/N.bin           those bytes
//   prepared/NAME/       every prepared set the linked-in makers make
//                        (tests/fixtures/prepared.h), which the Windows tests
//                        read through VM_PREPARED
//
//   make_images OUT_DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fat_image.h"
#include "fixtures/ntfs_image.h"
#include "fixtures/prepared.h"

namespace {

namespace fs = std::filesystem;

struct Truth {
  std::ofstream tsv;
  fs::path dir;
  int n = 0;
  void add(const std::string& image, const std::string& path, bool deleted, const std::vector<uint8_t>& data) {
    std::string name = "data/" + std::to_string(n++) + ".bin";
    fixtures::WriteFile((dir / name).string(), data);
    tsv << image << '\t' << path << '\t' << (deleted ? 1 : 0) << '\t' << name << '\n';
  }
};

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The files both volumes get: relative path, bytes, deleted afterwards.
struct Plan {
  std::string path;
  std::vector<uint8_t> data;
  bool deleted;
};

std::vector<Plan> plan() {
  return {
      {"Docs/kept.txt", text("This file stays on the volume.\r\n"), false},
      {"Docs/letter.txt", text(std::string(3000, 'L') + "\r\nthe end\r\n"), true},
      {"Photos/2024/h\u00e9t\u00e9 \u00e0 la mer.bin", fixtures::RandomBytes(96 * 1024, 7), true},
      {"big.bin", fixtures::RandomBytes(1536 * 1024, 11), true},
  };
}

bool makeNtfs(const fs::path& out, Truth& truth) {
  fixtures::NtfsImage img(32 << 20);
  if (!img.Mount()) {
    std::fprintf(stderr, "ntfs: %s\n", img.error().c_str());
    return false;
  }
  for (const Plan& p : plan()) {
    if (fs::path dir = fs::path(p.path).parent_path(); !dir.empty()) img.Mkdir(dir.string());
    img.Write(p.path, p.data);
  }
  for (const Plan& p : plan())
    if (p.deleted) img.Remove(p.path);
  if (!img.Unmount() || !img.ok()) {
    std::fprintf(stderr, "ntfs: %s\n", img.error().c_str());
    return false;
  }
  for (const auto& [path, e] : img.files())
    if (!e.dir) truth.add("ntfs.img", path, e.deleted, e.data);
  fs::copy_file(img.path(), out / "ntfs.img", fs::copy_options::overwrite_existing);
  return true;
}

bool makeFat32(const fs::path& out, Truth& truth) {
  fixtures::FatImage img("FAT32", 40 << 20);
  for (const Plan& p : plan()) img.Write(p.path, p.data, 1700000000);
  for (const Plan& p : plan())
    if (p.deleted) img.Remove(p.path);
  img.Close();
  if (!img.ok()) {
    std::fprintf(stderr, "fat32: %s\n", img.Error().c_str());
    return false;
  }
  for (const fixtures::FatRecord& r : img.Files())
    if (!r.dir) truth.add("fat32.img", fixtures::Backslashed(r.path), r.deleted, r.data);
  fs::copy_file(img.Path(), out / "fat32.img", fs::copy_options::overwrite_existing);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_images OUT_DIR\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::create_directories(out / "data");
  Truth truth{std::ofstream(out / "truth.tsv", std::ios::trunc), out};
  if (!fixtures::HaveNtfsTools() || !fixtures::FatImage::Available("FAT32")) {
    std::fprintf(stderr, "make_images: needs mkntfs, ntfs-3g, /dev/fuse, mkfs.vfat and mtools\n");
    return 1;
  }
  bool ok = makeNtfs(out, truth) && makeFat32(out, truth);
  for (const auto& [name, maker] : fixtures::Makers()) {
    std::string err = fixtures::MakePrepared(name, out / "prepared" / name);
    if (!err.empty()) {
      std::fprintf(stderr, "make_images: %s: %s\n", name.c_str(), err.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
