// Makes the volumes of the later-folder-cluster tests with mkfs.vfat and
// mtools, or mkfs.exfat and exfat-fuse (the sets fat-later-KIND-FORM): two
// folders grown past their first cluster while their files were written (so
// their later clusters lie after those files), one with short names and one
// with long names, then deleted; three files written around each other and
// deleted; and the folders' root entries (and, in the "cluster" form, their
// first clusters) reused. A deleted file survives when its bytes still lie
// on the volume and an entry still names them. Uses only the tools and
// tests/fixtures, like every maker.
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"
#include "lost_later_scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FatImage;
using fixtures::RandomBytes;
using namespace fatfs_later;

// The (first cluster, size) pairs of every 32-byte slot of the image that
// reads as a file's entry: a FAT short entry, or an exFAT stream entry.
std::multimap<int64_t, int64_t> EntriesOnDisk(const std::vector<uint8_t>& img, bool exfat, bool fat32) {
  std::multimap<int64_t, int64_t> bySize;
  for (size_t at = 0; at + 32 <= img.size(); at += 32) {
    const uint8_t* e = img.data() + at;
    auto u16 = [&](int o) { return int64_t(e[o] | e[o + 1] << 8); };
    auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
    if (exfat) {
      if ((e[0] & 0x7F) == 0x40) bySize.insert({u32(24) | u32(28) << 32, u32(20)});
    } else if (e[11] != 0x0F && !(e[11] & 0x18)) {
      bySize.insert({u32(28), u16(26) | (fat32 ? u16(20) << 16 : 0)});
    }
  }
  return bySize;
}

// Where each cluster-sized piece of data lies in the image, at a sector
// boundary (the last piece may be shorter); empty unless all are there.
std::vector<int64_t> Pieces(const std::vector<uint8_t>& img, const std::vector<uint8_t>& data, size_t cl) {
  std::vector<int64_t> at;
  for (size_t i = 0; i < data.size(); i += cl) {
    size_t n = std::min(cl, data.size() - i);
    int64_t hit = -1;
    for (size_t off = 0; off + n <= img.size() && hit < 0; off += 512)
      if (std::memcmp(img.data() + off, data.data() + i, n) == 0) hit = int64_t(off);
    if (hit < 0) return {};
    at.push_back(hit);
  }
  return at;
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
  img.ForgetFreeHint();
  img.Write("first.dat", RandomBytes(cl * 2, seed++));
  img.ForgetFreeHint();
  img.Write("second.dat", RandomBytes(cl * 2, seed++));
  img.Remove("first.dat");
  img.ForgetFreeHint();
  img.Write("third.dat", RandomBytes(cl * 5, seed++));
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

  // A file survives when its bytes still lie on the volume, piece by
  // piece, and an entry still names its first piece's cluster and its size.
  // The live keep.bin tells where cluster numbers start.
  const std::vector<uint8_t> bytes = fixtures::ReadFile(img.Path());
  const auto entries = EntriesOnDisk(bytes, c.kind == "exFAT", c.kind == "FAT32");
  int64_t base = -1;  // the byte offset of cluster 0
  for (const fixtures::FatRecord& r : img.Files()) {
    if (r.path != "other/keep.bin") continue;
    auto pieces = Pieces(bytes, r.data, cl);
    auto e = entries.equal_range(int64_t(r.data.size()));
    if (!pieces.empty() && e.first != e.second) base = pieces[0] - e.first->second * int64_t(cl);
  }
  if (base < 0) return "keep.bin was not found on the volume";
  std::ofstream survivors(dir / kSurvivors);
  for (const fixtures::FatRecord& r : img.Files()) {
    out.push_back({fixtures::Backslashed(r.path), r.dir, r.deleted, false, r.mtime, r.data});
    if (!r.deleted || r.data.empty()) continue;
    auto pieces = Pieces(bytes, r.data, cl);
    if (pieces.empty()) continue;
    bool named = false;
    for (auto [it, end] = entries.equal_range(int64_t(r.data.size())); it != end; ++it)
      named = named || base + it->second * int64_t(cl) == pieces[0];
    if (named) survivors << fixtures::Backslashed(r.path) << '\n';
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
