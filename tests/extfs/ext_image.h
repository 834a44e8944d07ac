// ext2/3/4 images made by mke2fs and changed by the kernel itself through a
// loop mount (root only): the test writes and deletes files in the mounted
// folder, syncing where it wants a transaction committed.
//
//   ExtImage img("ext4", "-b 4096", 64);   // mkfs.ext4 -b 4096 over 64 MiB
//   img.Write("docs/a.txt", bytes);        // mounts on first use
//   img.Sync();  img.Remove("docs/a.txt");  img.Unmount();
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/tools.h"

namespace extfs_test {

namespace fs = std::filesystem;

class ExtImage {
 public:
  static bool Available() {
    return geteuid() == 0 && fixtures::HaveTool("mkfs.ext4") && fixtures::HaveTool("mount");
  }

  // type: ext2, ext3 or ext4; opts: more mke2fs options; mib: image size.
  ExtImage(const std::string& type, const std::string& opts, int mib) {
    dir_ = fs::temp_directory_path() / ("vm-ext-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir_ / "mnt");
    image_ = (dir_ / "volume.img").string();
    run("truncate -s " + std::to_string(mib) + "M " + q(image_));
    run("mkfs." + type + " -q -F " + opts + " " + q(image_));
  }
  ~ExtImage() {
    Unmount();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ExtImage(const ExtImage&) = delete;
  ExtImage& operator=(const ExtImage&) = delete;

  const std::string& Path() const { return image_; }
  std::string Mounted() {
    if (!mounted_) {
      run("mount -o loop " + q(image_) + " " + q((dir_ / "mnt").string()));
      mounted_ = error_.empty();
    }
    return (dir_ / "mnt").string();
  }
  void Write(const std::string& rel, const std::vector<uint8_t>& data) {
    fs::path p = fs::path(Mounted()) / rel;
    fs::create_directories(p.parent_path());
    fixtures::WriteFile(p.string(), data);
    files_[rel] = data;
  }
  // A file of holes with data every stride bytes (many extents).
  void WriteSparse(const std::string& rel, size_t size, size_t stride, size_t piece, uint32_t seed) {
    std::vector<uint8_t> data(size, 0);
    std::vector<uint8_t> r = fixtures::RandomBytes(size, seed);
    for (size_t at = 0; at < size; at += stride)
      for (size_t i = at; i < at + piece && i < size; i++) data[i] = r[i];
    fs::path p = fs::path(Mounted()) / rel;
    fs::create_directories(p.parent_path());
    run("truncate -s " + std::to_string(size) + " " + q(p.string()));
    FILE* f = fopen(p.string().c_str(), "r+b");
    for (size_t at = 0; f && at < size; at += stride) {
      fseek(f, long(at), SEEK_SET);
      fwrite(data.data() + at, 1, std::min(piece, size - at), f);
    }
    if (f) fclose(f);
    files_[rel] = data;
  }
  void Sync() {
    if (!offline_) run("sync -f " + q(Mounted()));
  }
  // Deletes from now on with debugfs on the unmounted image, the way ext2
  // drivers of old left a deleted inode: its block map kept.
  void DeleteOffline() { offline_ = true; }
  void Remove(const std::string& rel) {
    if (offline_) {
      removeOffline(rel);
    } else {
      run("rm -rf " + q((fs::path(Mounted()) / rel).string()));
    }
    for (auto it = files_.begin(); it != files_.end();) {
      if (it->first == rel || it->first.rfind(rel + "/", 0) == 0) {
        deleted_[it->first] = it->second;
        it = files_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void Unmount() {
    if (mounted_) run("umount " + q((dir_ / "mnt").string()));
    mounted_ = false;
  }
  std::string Run(const std::string& cmd) { return fixtures::Run(cmd).out; }

  const std::map<std::string, std::vector<uint8_t>>& Live() const { return files_; }
  const std::map<std::string, std::vector<uint8_t>>& Deleted() const { return deleted_; }
  const std::string& Error() const { return error_; }

  static std::string q(const std::string& s) { return "'" + s + "'"; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  void removeOffline(const std::string& rel) {
    Unmount();
    std::vector<std::string> dirs;
    for (const auto& [path, data] : files_) {
      if (path != rel && path.rfind(rel + "/", 0) != 0) continue;
      run("debugfs -w -R " + q("rm /" + path) + " " + q(image_));
      for (fs::path d = fs::path(path).parent_path(); !d.empty() && d.string().size() >= rel.size(); d = d.parent_path())
        if (std::find(dirs.begin(), dirs.end(), d.string()) == dirs.end()) dirs.push_back(d.string());
    }
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& d : dirs) run("debugfs -w -R " + q("rmdir /" + d) + " " + q(image_));
  }
  void run(const std::string& cmd) {
    auto r = fixtures::Run(cmd);
    if (r.code != 0 && error_.empty()) error_ = cmd + ": " + r.out;
  }

  fs::path dir_;
  std::string image_;
  bool mounted_ = false;
  bool offline_ = false;
  std::string error_;
  std::map<std::string, std::vector<uint8_t>> files_, deleted_;
};

}  // namespace extfs_test
