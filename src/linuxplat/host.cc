// Host services that go through the running system: which volume holds a
// folder, free space, the default target, the Recycle Bin folder, whether a
// path exists, and reading host files.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/format.h"
#include "linuxplat/platform.h"

namespace linuxplat {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWalk = 4096;
constexpr size_t kMaxRootEntries = 10'000;

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// The nearest folder of path that exists (path itself when it does).
fs::path nearestExisting(fs::path p) {
  std::error_code ec;
  for (int i = 0; i < kMaxWalk && !fs::exists(p, ec); i++) {
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  return p;
}

std::string devText(dev_t d) { return base::Sprintf("%d:%d", major(d), minor(d)); }

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A host file read with positioned reads; closed when the reader goes.
class hostFile : public vol::ReaderAt {
 public:
  explicit hostFile(int fd) : fd_(fd) {}
  ~hostFile() override { ::close(fd_); }
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    if (off < 0) {
      std::fill(buf.begin(), buf.end(), 0);
      return {0, base::Error("negative offset")};
    }
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, off + int64_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fill(buf.begin() + int64_t(done), buf.end(), 0);
        return {done, base::Error(std::string("read: ") + std::strerror(errno))};
      }
      if (n == 0) break;
      done += size_t(n);
    }
    std::fill(buf.begin() + int64_t(done), buf.end(), 0);
    return {done, done < buf.size() ? base::Eof() : base::Error()};
  }

 private:
  int fd_;
};

}  // namespace

std::string TargetFolderName(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d-%02d", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.min);
  return buf;
}

std::string Platform::deviceOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  if (major(st.st_dev) != 0) return devText(st.st_dev);
  // A file system without a device number of its own (btrfs, some FUSE
  // mounts): the block device its mount names as source.
  std::string key = devText(st.st_dev);
  for (const Mount& m : ReadMountinfo(opt_.mountinfo)) {
    if (m.dev != key || m.source.empty() || m.source[0] != '/') continue;
    struct stat src {};
    if (stat(m.source.c_str(), &src) == 0 && S_ISBLK(src.st_mode)) return devText(src.st_rdev);
  }
  return "";
}

vol::Where Platform::Where(const std::string& raw) {
  std::string path = trim(raw);
  if (path.empty() || path[0] != '/') return {};
  std::string dev = deviceOf(nearestExisting(fs::path(path).lexically_normal()).string());
  if (dev.empty()) return {};
  std::lock_guard<std::mutex> lock(mu_);
  for (const vol::Drive& d : drives_)
    if (d.Kind == "volume" && d.GUID == dev) return {d.ID, d.Disks};
  return {};
}

int64_t Platform::FreeSpace(const std::string& path) {
  if (path.empty()) return -1;
  fs::path p(path);
  for (int i = 0; i < kMaxWalk; i++) {
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) == 0) return int64_t(st.f_bavail) * int64_t(st.f_frsize);
    if (!p.has_parent_path() || p.parent_path() == p) return -1;
    p = p.parent_path();
  }
  return -1;
}

std::string Platform::homeFolder() const {
  if (!opt_.home.empty()) return opt_.home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "";
}

// The user's home when it lies on another drive, else the writable mount
// with the most free space; never the root folder of the whole system,
// where files do not belong.
std::string Platform::DefaultTarget(const vol::Drive& scanned) {
  std::vector<vol::Drive> list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    list = drives_;
  }
  struct cand {
    vol::Drive d;
    int64_t free;
  };
  std::vector<cand> cands;
  for (const vol::Drive& d : list) {
    if (d.Kind != "volume" || d.ID == scanned.ID || d.FS.empty() || d.FS == "RAW" || d.GUID.empty()) continue;
    if (scanned.Kind == "disk" && std::find(d.Disks.begin(), d.Disks.end(), scanned.Disk) != d.Disks.end()) continue;
    // Only a mounted, writable file system can take the files.
    if (d.Letter.empty()) continue;
    struct statvfs st {};
    if (statvfs(d.Letter.c_str(), &st) != 0 || (st.f_flag & ST_RDONLY)) continue;
    cands.push_back({d, FreeSpace(d.Letter)});
  }
  auto folderIn = [](const std::string& dir) {
    return joinPath(joinPath(dir, "Velmarine Recovered"), TargetFolderName(base::Time::Now()));
  };
  std::string home = homeFolder();
  std::error_code ec;
  if (!home.empty() && home != "/" && fs::is_directory(home, ec) && access(home.c_str(), W_OK) == 0) {
    std::string id = Where(home).ID;
    for (const cand& c : cands)
      if (!id.empty() && c.d.ID == id) return folderIn(home);
  }
  std::stable_sort(cands.begin(), cands.end(), [](const cand& a, const cand& b) { return a.free > b.free; });
  for (const cand& c : cands)
    if (fs::path(c.d.Letter).lexically_normal() != "/") return folderIn(c.d.Letter);
  return "";
}

std::string Platform::RecycleBinRoot(const vol::Drive& d) {
  if (d.Kind != "volume" || d.Letter.empty()) return "";
  if (d.FS != "NTFS" && d.FS != "exFAT" && d.FS.rfind("FAT", 0) != 0) return "";
  const std::string name = "$Recycle.Bin";
  std::string exact = joinPath(d.Letter, name);
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  // Windows writes "$RECYCLE.BIN" on FAT and exFAT, and a Linux mount may
  // tell the two spellings apart.
  size_t seen = 0;
  for (fs::directory_iterator it(d.Letter, ec), end; !ec && it != end && seen < kMaxRootEntries; it.increment(ec), seen++) {
    std::string e = it->path().filename().string();
    if (e.size() == name.size() &&
        std::equal(e.begin(), e.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return joinPath(d.Letter, e);
  }
  return exact;
}

bool Platform::Exists(const vol::Drive& d, const std::string& path) {
  if (d.Letter.empty()) return false;
  std::string rel = path;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Names from a volume's records must not climb out of its root.
  for (const auto& part : fs::path(rel))
    if (part == "..") return false;
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  struct stat st {};
  return lstat(joinPath(d.Letter, rel).c_str(), &st) == 0;
}

base::Result<std::unique_ptr<vol::ReaderAt>> Platform::OpenHost(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("open " + path + ": " + std::strerror(errno));
  return std::unique_ptr<vol::ReaderAt>(std::make_unique<hostFile>(fd));
}

std::vector<vol::RestorePoint> Platform::RestorePoints(const vol::Drive&) { return {}; }

}  // namespace linuxplat
