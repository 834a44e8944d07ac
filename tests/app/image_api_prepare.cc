// Makes the FAT32 volume the copy-then-scan test copies, with mkfs.vfat.
#include <filesystem>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"

namespace {

namespace fs = std::filesystem;

// Registers the set "app-fat32": a 40 MiB FAT32 image copied into the set's folder as fat32.img;
// it returns a "skip:" text when the tools are missing, an error text on failure and an empty
// string on success.
fixtures::RegisterPrepared fat("app-fat32", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::FatImage::Available("FAT32")) return "skip: mkfs.vfat or mtools are missing";
  fixtures::FatImage img("FAT32", 40 << 20);
  img.Close();
  if (!img.ok()) return img.Error();
  std::error_code ec;
  fs::copy_file(img.Path(), dir / "fat32.img", ec);
  return ec ? "copy: " + ec.message() : "";
});

}  // namespace
