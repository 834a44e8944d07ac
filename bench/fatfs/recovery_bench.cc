// How many deleted files whose bytes survive come back byte-identical, on
// FAT12/16/32 and exFAT volumes changed in rounds by the real tools: files
// of random data and pictures made by ImageMagick are written, every other
// one deleted, later files fill the holes around the live ones (split
// files), and some folders are deleted and their entries overwritten
// (lost folders). Before each deletion the file's clusters are noted; a
// deleted file "survives" when those clusters still hold its bytes at the
// end. Reports, per kind: surviving files, how many the quick scan brings
// back byte-identical, how many of the split ones, and how many surviving
// pictures the quick and deep scans bring back together.
//
//   bench_fatfs_recovery [rounds]      (default 6)
#include <cstdio>
#include <map>
#include <set>

#include "fatfs/volume.h"
#include "fixtures/fat_image.h"
#include "found/content.h"
#include "scan/pipeline.h"
#include "scan/scan.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Read(vol::ReaderAt& dev, const found::File& f) {
  auto r = found::Content(&dev, f);
  if (!r) return {};
  Bytes out(size_t(f.Size));
  out.resize((*r)->ReadAt(out, 0).n);
  return out;
}

std::vector<found::File> Scan(const std::string& path, bool live, vol::DevicePtr* devOut = nullptr,
                              std::shared_ptr<const vol::Bitmap>* bm = nullptr) {
  std::vector<found::File> files;
  auto dev = vol::FileDevice::Open(path);
  if (!dev) return files;
  auto v = fatfs::Volume::Open(*dev, (*dev)->Size());
  if (!v) return files;
  (*v)->Live = live;
  (void)(*v)->Scan({}, nullptr, [&](found::File&& f) { files.push_back(std::move(f)); });
  if (devOut) *devOut = *dev;
  if (bm) *bm = std::make_shared<vol::Bitmap>((*v)->Bitmap);
  return files;
}

Bytes Picture(int i, int w, int h) {
  fixtures::TempDir d;
  std::string out = (d.path() / (i % 2 ? "p.png" : "p.jpg")).string();
  fixtures::Run("convert -seed " + std::to_string(i) + " -size " + std::to_string(w) + "x" +
                std::to_string(h) + " plasma:fractal " + fixtures::ShellQuote(out));
  return fixtures::ReadFile(out);
}

struct Tracked {
  Bytes data;
  std::vector<found::Extent> where;  // its clusters just before deletion
  bool picture = false;
};

void Bench(const std::string& kind, int64_t bytes, int cluster, int rounds) {
  if (!fixtures::FatImage::Available(kind)) return;
  fixtures::FatImage img(kind, bytes, cluster);
  std::map<std::string, Tracked> gone;
  int seed = 1;
  auto removeAll = [&](const std::vector<std::string>& paths) {
    img.Close();
    std::map<std::string, found::File> live;
    for (auto& f : Scan(img.Path(), true)) live[fixtures::Backslashed(f.Path())] = f;
    for (const std::string& p : paths) {
      for (auto& r : img.Files()) {
        if (r.dir || r.deleted || (r.path != p && r.path.rfind(p + "/", 0) != 0) || r.data.empty()) continue;
        auto it = live.find(fixtures::Backslashed(r.path));
        if (it == live.end()) continue;
        std::string ext = r.path.substr(r.path.size() - 3);
        gone[r.path + "#" + std::to_string(seed)] = {r.data, it->second.Extents, ext == "jpg" || ext == "png"};
      }
      img.Remove(p);
    }
  };
  for (int r = 0; r < rounds; r++) {
    std::string dir = "Round " + std::to_string(r);
    std::vector<std::string> del;
    for (int i = 0; i < 16; i++, seed++) {
      std::string p = dir + "/file " + std::to_string(i);
      if (i % 4 == 1) {
        Bytes pic = Picture(seed, 60 + 20 * (i % 5), 50 + 10 * (i % 3));
        p += seed % 2 ? ".png" : ".jpg";
        img.ForgetFreeHint();
        img.Write(p, pic);
      } else {
        img.ForgetFreeHint();
        img.Write(p + ".bin", fixtures::RandomBytes(size_t(cluster) * size_t(1 + seed % 5) + 17, seed));
        p += ".bin";
      }
      if (i % 2 == 0 || i % 4 == 1) del.push_back(p);
    }
    // A folder tree whose top entry is overwritten after its deletion.
    std::string tree = "Tree " + std::to_string(r);
    img.Write(tree + "/Sub/a.bin", fixtures::RandomBytes(size_t(cluster) * 2, seed++));
    img.Write(tree + "/Sub/b.jpg", Picture(seed++, 70, 60));
    img.Write(tree + "/c.bin", fixtures::RandomBytes(300, seed++));
    removeAll(del);
    removeAll({tree});
    img.Write("E" + std::to_string(r) + "A.TXT", {});
    img.Write("E" + std::to_string(r) + "B.TXT", {});
  }
  img.Close();
  if (!img.ok()) {
    std::fprintf(stderr, "%s: %s\n", kind.c_str(), img.Error().c_str());
    return;
  }

  vol::DevicePtr dev;
  std::shared_ptr<const vol::Bitmap> bm;
  auto found = Scan(img.Path(), false, &dev, &bm);
  std::set<Bytes> quick;
  for (auto& f : found) quick.insert(Read(*dev, f));

  // The deep scan of the free space, as the volume pipeline runs it.
  vol::Drive d;
  d.Kind = "volume";
  scan::Scan s(d, dev, {}, nullptr);
  s.maps = {scan::Area{0, dev->Size(), bm}};
  std::vector<carve::Region> regions;
  int64_t total = scan::freeRegions(regions, 0, *bm);
  carve::Options co;
  co.Align = bm->ClusterSize;
  co.Base = bm->Base;
  std::stop_source never;
  (void)scan::deep(s, never.get_token(), regions, total, co, scan::knownExtents(found), false);
  std::set<Bytes> deep;
  auto [list, version] = s.Files();
  for (auto& f : list) deep.insert(Read(*dev, f));

  int survive = 0, back = 0, split = 0, splitBack = 0, pics = 0, picsBack = 0;
  for (auto& [p, t] : gone) {
    found::File orig;
    orig.Size = int64_t(t.data.size());
    orig.Extents = t.where;
    if (Read(*dev, orig) != t.data) continue;
    survive++;
    bool ok = quick.count(t.data) > 0;
    back += ok;
    if (t.where.size() > 1) split++, splitBack += ok;
    if (t.picture) pics++, picsBack += ok || deep.count(t.data) > 0;
  }
  std::printf("%-6s deleted %zu, bytes survive %d, back byte-identical %d; split %d, back %d; "
              "pictures %d, back with quick+deep %d\n",
              kind.c_str(), gone.size(), survive, back, split, splitBack, pics, picsBack);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 6;
  Bench("FAT12", 1474560, 512, std::min(rounds, 2));
  Bench("FAT16", 16 << 20, 2048, rounds);
  Bench("FAT32", 40 << 20, 512, rounds);
  Bench("exFAT", 16 << 20, 4096, rounds);
  return 0;
}
