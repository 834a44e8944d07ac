// How many deleted files come back from default ext4 volumes (mkfs.ext4
// with Debian's defaults: 64bit, metadata_csum, journal checksum v3) that the
// kernel wrote through a loop mount, beside extundelete and ext4magic run on
// the same images in the same run. Scenes, on 1 GiB volumes:
//   33 files of 100 B .. 9 MB in folders, deleted with rm one by one and
//   rm -rf, with commits between;
//   a tree of 10,000 files in 100 folders, all deleted with rm -rf.
// Reports per tool: files back byte-identical (under any name), under their
// own folder and name, "good" ratings on wrong bytes (ours), and the time.
// Then the quick scan's time against "debugfs -R logdump" (and with -a -O,
// which walks every old transaction) on the same volume.
//
//   bench_extfs_recovery          (root: loop mounts)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "../tests/extfs/ext_image.h"
#include "extfs/volume.h"
#include "found/content.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using extfs_test::ExtImage;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Tally {
  size_t identical = 0, ownPath = 0, goodWrong = 0, listed = 0;
  double seconds = 0;
};

// Deleted originals by content, to find a recovered file's twin.
std::map<Bytes, std::string> ByContent(const std::map<std::string, Bytes>& deleted) {
  std::map<Bytes, std::string> out;
  for (const auto& [path, data] : deleted) out.emplace(data, path);
  return out;
}

Tally Ours(const std::string& image, const std::map<std::string, Bytes>& deleted) {
  Tally t;
  auto content = ByContent(deleted);
  std::set<std::string> same, own;
  auto start = Clock::now();
  auto dev = vol::FileDevice::Open(image);
  if (!dev) return t;
  auto v = extfs::Volume::Open(*dev, (*dev)->Size());
  if (!v) return t;
  std::vector<found::File> files;
  (void)(*v)->Scan({}, nullptr, [&](found::File&& f) { files.push_back(std::move(f)); });
  t.seconds = Since(start);
  t.listed = files.size();
  for (const found::File& f : files) {
    auto r = found::Content(dev->get(), f);
    Bytes b(size_t(f.Size));
    if (r) b.resize((*r)->ReadAt(b, 0).n);
    std::string path = f.Path();
    for (char& c : path)
      if (c == '\\') c = '/';
    auto it = content.find(b);
    if (it != content.end()) {
      same.insert(it->second);
      if (it->second == path) own.insert(path);
    } else if (f.Chance == found::Chance::Good) {
      t.goodWrong++;
    }
  }
  t.identical = same.size();
  t.ownPath = own.size();
  return t;
}

// Runs a tool that restores into out, then counts what it wrote there;
// base is the folder under out where the volume's root lands.
Tally Tool(const std::string& cmd, const fs::path& out, const std::string& base,
           const std::map<std::string, Bytes>& deleted) {
  Tally t;
  auto content = ByContent(deleted);
  std::set<std::string> same, own;
  fs::remove_all(out);
  fs::create_directories(out);
  auto start = Clock::now();
  fixtures::Run("cd " + ExtImage::q(out.string()) + " && timeout 1800 " + cmd + " >/dev/null 2>&1");
  t.seconds = Since(start);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    t.listed++;
    Bytes b = fixtures::ReadFile(it->path().string());
    auto c = content.find(b);
    if (c == content.end()) continue;
    same.insert(c->second);
    std::string rel = fs::relative(it->path(), out / base).generic_string();
    if (rel == c->second) own.insert(rel);
  }
  t.identical = same.size();
  t.ownPath = own.size();
  return t;
}

void Report(const char* scene, size_t deleted, const char* tool, const Tally& t) {
  std::printf("%-22s %-12s deleted %6zu  byte-identical %6zu (%5.1f%%)  own path %6zu (%5.1f%%)  listed %6zu  "
              "good-but-wrong %zu  %.2fs\n",
              scene, tool, deleted, t.identical, 100.0 * double(t.identical) / double(deleted), t.ownPath,
              100.0 * double(t.ownPath) / double(deleted), t.listed, t.goodWrong, t.seconds);
}

void Compare(const char* scene, ExtImage& img, const fs::path& work) {
  img.Unmount();
  const auto& del = img.Deleted();
  std::string q = ExtImage::q(img.Path());
  Report(scene, del.size(), "velmarine", Ours(img.Path(), del));
  Report(scene, del.size(), "extundelete", Tool("extundelete --restore-all " + q, work / "xu", "RECOVERED_FILES", del));
  Report(scene, del.size(), "ext4magic", Tool("ext4magic -r -d " + ExtImage::q((work / "e4m").string()) + " " + q,
                                               work / "e4m", "", del));
  // The quick scan against debugfs walking the same journal.
  auto t0 = Clock::now();
  fixtures::Run("debugfs -R logdump " + q + " >/dev/null 2>&1");
  double logdump = Since(t0);
  t0 = Clock::now();
  fixtures::Run("debugfs -R 'logdump -a -O' " + q + " >/dev/null 2>&1");
  double logdumpAll = Since(t0);
  Tally ours = Ours(img.Path(), del);
  std::printf("%-22s quick scan %.3fs; debugfs logdump %.3fs (ratio %.2f); logdump -a -O %.3fs (ratio %.2f)\n", scene,
              ours.seconds, logdump, ours.seconds / logdump, logdumpAll, ours.seconds / logdumpAll);
}

}  // namespace

int main() {
  if (!ExtImage::Available() || !fixtures::HaveTool("extundelete") || !fixtures::HaveTool("ext4magic")) {
    std::fprintf(stderr, "needs root, e2fsprogs, extundelete and ext4magic (scripts/install-deps.sh bench)\n");
    return 1;
  }
  fs::path work = fs::temp_directory_path() / ("vm-ext-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  {
    ExtImage img("ext4", "", 1024);
    // 33 files of 100 B .. 9 MB: sizes spread on a log scale.
    std::vector<std::string> paths;
    for (int i = 0; i < 33; i++) {
      size_t size = size_t(100.0 * std::pow(90000.0, double(i) / 32.0));
      std::string p = (i < 11 ? "docs/" : i < 22 ? "photos/2024/" : "music/album/") + std::to_string(i) + ".bin";
      img.Write(p, fixtures::RandomBytes(size, uint32_t(i + 1)));
      paths.push_back(p);
    }
    img.Write("keep/live.txt", fixtures::RandomBytes(5000, 99));
    img.Sync();
    for (int i = 0; i < 11; i++) {
      img.Remove(paths[size_t(i)]);
      if (i % 3 == 0) img.Sync();
    }
    img.Sync();
    img.Remove("photos");
    img.Sync();
    img.Remove("music");
    Compare("33 files", img, work);
  }
  {
    ExtImage img("ext4", "", 1024);
    for (int i = 0; i < 10000; i++) {
      size_t size = 100 + size_t(fixtures::RandomBytes(2, uint32_t(i))[0]) * 256;
      img.Write("tree/d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".dat",
                fixtures::RandomBytes(size, uint32_t(i + 1000)));
    }
    img.Sync();
    img.Remove("tree");
    Compare("10000 files, rm -rf", img, work);
  }
  fs::remove_all(work);
  return 0;
}
