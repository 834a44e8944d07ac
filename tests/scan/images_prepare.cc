// Makes the volumes and disks of the scan tests with the Linux tools:
//   scan-ntfs   ntfs.img, the standard NTFS volume, and its files
//   scan-restore-points  old.img and new.img, a volume before and after
//               gone.txt was deleted
//   scan-fat32  fat32.img, the FAT32 volume of MakeFat32
//   scan-exfat  exfat.img, an empty 16 MiB exFAT volume
//   scan-png    p.png, a 64x64 plasma PNG made by ImageMagick
//   scan-tables 64 MiB disks partitioned by sfdisk (mbr.img, and ebr.img
//               whose first EBR was rewritten by hand to hold two
//               partitions and the link in entry 2) and sgdisk (gpt.img,
//               and gpt-damaged.img without its primary header)
//   scan-kinds  kinds.img, a FAT32 volume whose deleted files' names and
//               contents disagree (kinds_scene.h)
//   scan-probes NAME.img of each boot-probe case whose tool is there, listed
//               as the entry NAME
//   scan-disks  disks partitioned by sfdisk and sgdisk holding the standard
//               NTFS volume and a FAT32 volume (and fat32.img alone), with
//               the NTFS volume's files
#include <filesystem>

#include "fixtures/prepared.h"
#include "scan/images.h"
#include "scan/kinds_scene.h"
#include "scan/probes_scene.h"

namespace {

namespace fs = std::filesystem;
using namespace scantest;

void AddFiles(const fixtures::NtfsImage& img, std::vector<fixtures::Entry>& out) {
  for (const auto& [path, e] : img.files()) out.push_back({path, e.dir, e.deleted, e.compressed, 0, e.data});
}

std::string CopyFile(const std::string& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, ec);
  return ec ? "copy to " + to.string() + ": " + ec.message() : "";
}

// MBR: NTFS at 1 MiB; an extended partition at 35 MiB whose logical
// partition holds FAT32 at 36 MiB; data left in the gap and after the end.
std::string MbrDisk(const std::string& disk, const std::string& ntfs, const std::string& fat) {
  if (!MakeSparseFile(disk, 128 * MiB)) return "could not make " + disk;
  auto r = fixtures::Run("printf 'label: dos\\nstart=2048, size=65536, type=7\\n"
                         "start=71680, size=86016, type=5\\nstart=73728, size=81920, type=c\\n' | sfdisk -q " +
                         disk);
  if (r.code != 0) return "sfdisk: " + r.out;
  std::string err = CopyInto(ntfs, disk, 1 * MiB);
  if (err.empty()) err = CopyInto(fat, disk, 36 * MiB);
  Patch(disk, 34 * MiB, BMP(8 * KiB, 77));
  Patch(disk, 100 * MiB, BMP(8 * KiB, 78));
  return err;
}

// MBR by sfdisk: a partition at 2048 and an extended partition at 22528
// with logical partitions at 24576 and 61440 (EBRs at 22528 and 59392).
// Then the first EBR is rewritten as some tools write it: entry 1 holds a
// second partition (FAT16, type 06, at 34816 relative to the EBR) and the
// link to the next EBR moves to entry 2.
std::string EbrDisk(const std::string& disk) {
  if (!MakeSparseFile(disk, 64 * MiB)) return "could not make " + disk;
  auto r = fixtures::Run("printf 'label: dos\\nstart=2048, size=20480, type=7\\nstart=22528, size=100000, type=5\\n"
                         "start=24576, size=10240, type=7\\nstart=61440, size=8192, type=b\\n' | sfdisk -q " + disk);
  if (r.code != 0) return "sfdisk: " + r.out;
  const int64_t ebr = 22528 * 512;
  std::vector<uint8_t> sector(512);
  {
    std::ifstream f(disk, std::ios::binary);
    f.seekg(ebr);
    f.read(reinterpret_cast<char*>(sector.data()), 512);
  }
  std::copy_n(sector.begin() + 462, 16, sector.begin() + 478);  // the link, to entry 2
  const uint8_t second[16] = {0, 0, 0, 0, 0x06, 0, 0, 0, 0x00, 0x30, 0, 0, 0x00, 0x40, 0, 0};  // +12288, 16384
  std::copy_n(second, 16, sector.begin() + 462);
  Patch(disk, ebr, sector);
  return "";
}

// GPT: NTFS at 1 MiB, FAT32 at 33 MiB, the primary header wiped.
std::string GptDisk(const std::string& disk, const std::string& ntfs, const std::string& fat) {
  if (!MakeSparseFile(disk, 128 * MiB)) return "could not make " + disk;
  auto r = fixtures::Run("sgdisk -n 1:2048:+32M -t 1:0700 -n 2:0:+40M -t 2:0700 " + disk);
  if (r.code != 0) return "sgdisk: " + r.out;
  std::string err = CopyInto(ntfs, disk, 1 * MiB);
  if (err.empty()) err = CopyInto(fat, disk, 33 * MiB);
  Patch(disk, 512, std::vector<uint8_t>(512));
  return err;
}

fixtures::RegisterPrepared ntfsSet("scan-ntfs", [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  if (!fixtures::HaveNtfsTools()) return "skip: mkntfs, ntfs-3g or /dev/fuse missing";
  auto img = StandardNtfs();
  if (!img->ok()) return img->error();
  AddFiles(*img, out);
  return CopyFile(img->path(), dir / "ntfs.img");
});

fixtures::RegisterPrepared pointsSet("scan-restore-points", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveNtfsTools()) return "skip: mkntfs, ntfs-3g or /dev/fuse missing";
  fixtures::NtfsImage v(16 * MiB);
  if (!(v.Mount() && v.Mkdir("docs") && v.Write("keep.txt", fixtures::RandomBytes(9000, 1)) &&
        v.Write("gone.txt", fixtures::RandomBytes(9000, 2)) &&
        v.Write("docs/letter.docx", fixtures::RandomBytes(9000, 3)) && v.Unmount()))
    return v.error();
  std::string err = CopyFile(v.path(), dir / "old.img");
  if (!err.empty()) return err;
  if (!(v.Mount() && v.Remove("gone.txt") && v.Unmount())) return v.error();
  return CopyFile(v.path(), dir / "new.img");
});

fixtures::RegisterPrepared fatSet("scan-fat32", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mcopy")) return "skip: needs dosfstools and mtools";
  return MakeFat32((dir / "fat32.img").string(), 40 * MiB);
});

fixtures::RegisterPrepared exfatSet("scan-exfat", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveTool("mkfs.exfat")) return "skip: needs exfatprogs";
  const std::string img = (dir / "exfat.img").string();
  if (!MakeSparseFile(img, 16 * MiB)) return "could not make " + img;
  auto r = fixtures::Run("mkfs.exfat " + img);
  return r.code == 0 ? "" : "mkfs.exfat: " + r.out;
});

fixtures::RegisterPrepared pngSet("scan-png", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveTool("convert")) return "skip: ImageMagick missing";
  auto r = fixtures::Run("convert -seed 3 -size 64x64 plasma:fractal " + (dir / "p.png").string());
  return r.code == 0 ? "" : "convert: " + r.out;
});

fixtures::RegisterPrepared kindsSet("scan-kinds", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mcopy") || !fixtures::HaveTool("convert") ||
      !fixtures::HaveTool("zip"))
    return "skip: needs dosfstools, mtools, ImageMagick and zip";
  fixtures::TempDir tmp;
  const std::string img = (dir / kKindsImage).string(), mt = "MTOOLS_SKIP_CHECK=1 ";
  if (!MakeSparseFile(img, 40 * MiB)) return "could not make " + img;
  std::string cmds[] = {
      "mkfs.vfat -F 32 -s 1 " + img,
      "convert -seed 4 -size 160x120 plasma:fractal -quality 90 " + (tmp / "small.jpg"),
      "convert -seed 5 -size 900x700 plasma:fractal -quality 97 " + (tmp / "big.jpg"),
      "convert -seed 6 -size 64x64 plasma:fractal " + (tmp / "p.png"),
      "printf 'plain words, nothing else\\n' > " + (tmp / "notes.txt"),
      "cd " + tmp.path().string() + " && zip -q book.zip notes.txt",
  };
  fixtures::WriteFile(tmp / "random", fixtures::RandomBytes(20000, 9));
  for (const std::string& c : cmds)
    if (auto r = fixtures::Run(c); r.code != 0) return c + ": " + r.out;
  for (const KindCase& k : KindCases()) {
    std::string c = mt + "mcopy -i " + img + " " + (tmp / k.from) + " ::" + k.name;
    if (auto r = fixtures::Run(c); r.code != 0) return c + ": " + r.out;
  }
  for (const KindCase& k : KindCases())
    if (auto r = fixtures::Run(mt + "mdel -i " + img + " ::" + k.name); r.code != 0) return "mdel: " + r.out;
  return "";
});

fixtures::RegisterPrepared probesSet("scan-probes", [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  for (const ProbeCase& c : ProbeCases()) {
    if (!fixtures::HaveTool(c.tool)) continue;
    const std::string img = (dir / (std::string(c.name) + ".img")).string();
    std::string cmd = c.make;
    for (size_t at; (at = cmd.find("IMG")) != std::string::npos;) cmd.replace(at, 3, img);
    auto r = fixtures::Run("{ " + cmd + "; } >/dev/null 2>&1");
    if (r.code != 0) return cmd + ": " + r.out;
    if (c.damage) c.damage(img);
    fixtures::Entry e;
    e.path = c.name;
    out.push_back(e);
  }
  return "";
});

fixtures::RegisterPrepared tablesSet("scan-tables", [](const fs::path& dir, std::vector<fixtures::Entry>&) -> std::string {
  if (!fixtures::HaveTool("sfdisk") || !fixtures::HaveTool("sgdisk")) return "skip: no sfdisk/sgdisk";
  const std::string mbr = (dir / "mbr.img").string(), gpt = (dir / "gpt.img").string();
  if (!MakeSparseFile(mbr, 64 * MiB) || !MakeSparseFile(gpt, 64 * MiB)) return "could not make the disks";
  auto r = fixtures::Run("printf 'label: dos\\nstart=2048, size=20480, type=7\\nstart=22528, type=5\\n"
                         "size=10240, type=7\\nsize=8192, type=b\\n' | sfdisk -q " + mbr);
  if (r.code != 0) return "sfdisk: " + r.out;
  std::string err = EbrDisk((dir / "ebr.img").string());
  if (!err.empty()) return err;
  r = fixtures::Run("sgdisk -n 1:2048:+10M -n 2:0:+20M " + gpt);
  if (r.code != 0) return "sgdisk: " + r.out;
  err = CopyFile(gpt, dir / "gpt-damaged.img");
  if (err.empty()) Patch((dir / "gpt-damaged.img").string(), 512, std::vector<uint8_t>(512));
  return err;
});

fixtures::RegisterPrepared disksSet("scan-disks", [](const fs::path& dir, std::vector<fixtures::Entry>& out) -> std::string {
  if (!fixtures::HaveNtfsTools() || !fixtures::HaveTool("sfdisk") || !fixtures::HaveTool("sgdisk") ||
      !fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mcopy"))
    return "skip: needs mkntfs, ntfs-3g, sfdisk, sgdisk, mkfs.vfat and mtools";
  auto ntfs = StandardNtfs();
  if (!ntfs->ok()) return ntfs->error();
  AddFiles(*ntfs, out);
  const std::string fat = (dir / "fat32.img").string();
  std::string err = MakeFat32(fat, 40 * MiB);
  if (err.empty()) err = MbrDisk((dir / "mbr.img").string(), ntfs->path(), fat);
  if (err.empty()) err = MbrDisk((dir / "mbr-wiped.img").string(), ntfs->path(), fat);
  if (err.empty()) {
    // The table wiped: the MBR and the EBR.
    Patch((dir / "mbr-wiped.img").string(), 0, std::vector<uint8_t>(512));
    Patch((dir / "mbr-wiped.img").string(), 35 * MiB, std::vector<uint8_t>(512));
    err = GptDisk((dir / "gpt-damaged.img").string(), ntfs->path(), fat);
  }
  return err;
});

}  // namespace
