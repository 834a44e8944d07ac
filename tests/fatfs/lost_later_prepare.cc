// Makes the volumes of the later-folder-cluster tests with mkfs.vfat and
// mtools, or mkfs.exfat and exfat-fuse (the sets fat-later-KIND-FORM): two
// folders grown past their first cluster while their files were written (so
// their later clusters lie after those files), one with short names and one
// with long names, then deleted; three files written around each other and
// deleted; and the folders' root entries (and, in the "cluster" form, their
// first clusters) reused. Before each deletion the files' clusters are
// noted from a live scan; a file survives when they still hold its bytes
// and its entry is still somewhere on the volume.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"
#include "lost_later_scene.h"
#include "scanned.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FatImage;
using fixtures::RandomBytes;
using namespace fatfs_later;

using Where = std::map<std::string, std::vector<found::Extent>>;

// Notes where every live file of the image lies ("/"-separated paths).
void Note(FatImage& img, Where& where) {
  img.Close();
  auto s = fatfs_test::ScanImage(img.Path(), true);
  for (const auto& f : s.files) {
    if (!f.Live) continue;
    std::string p = f.Path();
    for (char& c : p)
      if (c == '\\') c = '/';
    where[p] = f.Extents;
  }
}

// The (first cluster, size) pairs of every 32-byte slot of the image that
// reads as a file's entry: a FAT short entry, or an exFAT stream entry.
std::set<std::pair<int64_t, int64_t>> EntriesOnDisk(const std::vector<uint8_t>& img, bool exfat, bool fat32) {
  std::set<std::pair<int64_t, int64_t>> out;
  for (size_t at = 0; at + 32 <= img.size(); at += 32) {
    const uint8_t* e = img.data() + at;
    auto u16 = [&](int o) { return int64_t(e[o] | e[o + 1] << 8); };
    auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
    if (exfat) {
      if ((e[0] & 0x7F) == 0x40) out.insert({u32(20), u32(24) | u32(28) << 32});
    } else if (e[11] != 0x0F && !(e[11] & 0x18)) {
      out.insert({u16(26) | (fat32 ? u16(20) << 16 : 0), u32(28)});
    }
  }
  return out;
}

// Whether the bytes at the extents still are data.
bool Survives(vol::Device& dev, const std::vector<found::Extent>& at, const std::vector<uint8_t>& data) {
  found::File f;
  f.Size = int64_t(data.size());
  f.Extents = at;
  return !data.empty() && fatfs_test::Bytes(dev, f) == data;
}

std::string Build(const Case& c, const std::string& form, const fs::path& dir, std::vector<fixtures::Entry>& out) {
  FatImage img(c.kind, c.bytes, c.cluster);
  const size_t cl = size_t(c.cluster);
  // Enough files for each folder to need three or more clusters.
  const int files = std::max(40, c.cluster * 3 / 64);
  int seed = 1;
  img.Mkdir("d");
  img.Mkdir("other");
  img.Mkdir("Long folder");
  img.Write("other/keep.bin", RandomBytes(cl + 5, seed++));
  for (int i = 1; i <= files; i++) {
    char n[16];
    std::snprintf(n, sizeof n, "%02d", i);
    img.Write(std::string("d/f") + n + ".bin", RandomBytes(cl * 2 + 100 + size_t(i), seed++));
  }
  for (int i = 1; i <= files; i++) {
    char n[16];
    std::snprintf(n, sizeof n, "%02d", i);
    img.Write(std::string("Long folder/A long file name number ") + n + ".bin",
              RandomBytes(cl + 200 + size_t(i), seed++));
  }
  // Written around each other: third.dat fills first.dat's hole and goes
  // on after second.dat, so its contiguous reading covers second.dat's
  // first cluster.
  Where where;
  img.ForgetFreeHint();
  img.Write("first.dat", RandomBytes(cl * 2, seed++));
  img.ForgetFreeHint();
  img.Write("second.dat", RandomBytes(cl * 2, seed++));
  Note(img, where);
  img.Remove("first.dat");
  img.ForgetFreeHint();
  img.Write("third.dat", RandomBytes(cl * 5, seed++));
  Note(img, where);
  img.Remove("second.dat");
  img.Remove("third.dat");
  img.Remove("d");
  img.Remove("Long folder");
  if (form == "slot") {
    img.Write("x.txt", {});
    img.Write("y.txt", {});
  } else {
    img.Mkdir("new");
    img.Mkdir("new2");
  }
  img.Close();
  if (!img.ok()) return img.Error();

  auto s = fatfs_test::ScanImage(img.Path());
  if (!s.status) return s.status.error().text();
  const fatfs::Geometry& g = s.vol->Geo();
  auto entries = EntriesOnDisk(fixtures::ReadFile(img.Path()), c.kind == "exFAT", c.kind == "FAT32");
  std::ofstream survivors(dir / kSurvivors);
  for (const fixtures::FatRecord& r : img.Files()) {
    out.push_back({fixtures::Backslashed(r.path), r.dir, r.deleted, false, r.mtime, r.data});
    auto it = where.find(r.path);
    if (!r.deleted || it == where.end() || it->second.empty() || !Survives(*s.dev, it->second, r.data)) continue;
    // Its entry must be somewhere on the volume too.
    int64_t first = 2 + (it->second[0].Off - g.dataStart) / g.ClusterSize;
    if (entries.count({first, int64_t(r.data.size())})) survivors << fixtures::Backslashed(r.path) << '\n';
  }
  std::error_code ec;
  fs::copy_file(img.Path(), dir / kImage, ec);
  return ec ? "copy: " + ec.message() : "";
}

bool registered = [] {
  for (const Case& c : kCases)
    for (std::string form : kForms)
      fixtures::RegisterPrepared(SetName(c.kind, form), [c, form](const fs::path& dir, std::vector<fixtures::Entry>& out) {
        if (!FatImage::Available(c.kind)) return "skip: the " + c.kind + " tools are missing";
        return Build(c, form, dir, out);
      });
  return true;
}();

}  // namespace
