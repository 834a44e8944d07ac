#include "linuxplat/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace linuxplat {

namespace {

constexpr size_t kMemAlign = 4096;

int64_t roundDown(int64_t v, int64_t m) { return v - v % m; }

}  // namespace

int ReadOnlyFlags() { return O_RDONLY | O_CLOEXEC; }

base::Result<std::shared_ptr<Device>> Device::Open(const std::string& path) {
  int fd = ::open(path.c_str(), ReadOnlyFlags());
  if (fd < 0) return base::Error("open " + path + ": " + std::strerror(errno));
  int64_t size = 0;
  int sector = 512;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      if (ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes <= uint64_t(INT64_MAX)) size = int64_t(bytes);
      int ss = 0;
      if (ioctl(fd, BLKSSZGET, &ss) == 0 && ss >= 512) sector = ss;
    } else if (S_ISREG(st.st_mode)) {
      size = st.st_size;
    }
  }
  return std::shared_ptr<Device>(new Device(fd, size, sector, path));
}

Device::~Device() { (void)Close(); }

base::Error Device::Close() {
  int fd = fd_.exchange(-1);
  if (fd < 0) return base::Error("close " + name_ + ": invalid argument");
  ::close(fd);
  return {};
}

base::ReadResult Device::readRaw(uint8_t* p, size_t n, int64_t off) {
  int fd = fd_.load();
  if (fd < 0) return {0, base::Error("read " + name_ + ": the device is closed")};
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, off + int64_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return {done, base::Error(base::Sprintf("read %s at %d: %s", name_, off + int64_t(done),
                                              std::strerror(errno)))};
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return {done, {}};
}

base::ReadResult Device::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (buf.empty()) return {0, {}};
  if (off < 0) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Error("negative offset")};
  }
  const int64_t sector = sector_;
  int64_t want = int64_t(buf.size());
  if (size_ > 0 && want > size_ - off) want = std::max<int64_t>(0, size_ - off);

  size_t got = 0;
  base::Error err;
  if (off % sector == 0 && want % sector == 0) {
    if (want > 0) {
      base::ReadResult r = readRaw(buf.data(), size_t(want), off);
      got = r.n;
      err = r.err;
    }
  } else {
    int64_t start = roundDown(off, sector);
    int64_t end = roundDown(off + want + sector - 1, sector);
    // Block devices are whole sectors long, so this keeps the request
    // aligned; an image file may end inside a sector and is read to its end.
    if (size_ > 0 && size_ < end) end = size_;
    if (end > start) {
      std::vector<uint8_t> bounce(size_t(end - start) + kMemAlign);
      uint8_t* window = bounce.data();
      window += (kMemAlign - reinterpret_cast<uintptr_t>(window) % kMemAlign) % kMemAlign;
      base::ReadResult r = readRaw(window, size_t(end - start), start);
      int64_t skip = off - start;
      int64_t usable = std::max<int64_t>(0, int64_t(r.n) - skip);
      got = size_t(std::min(want, usable));
      if (got > 0) std::memcpy(buf.data(), window + skip, got);
      err = r.err;
    }
  }
  if (got == buf.size()) return {got, {}};
  std::fill(buf.begin() + int64_t(got), buf.end(), 0);
  if (err) return {got, err};
  if (int64_t(got) == want) return {got, base::Eof()};
  return {got, base::UnexpectedEof()};
}

}  // namespace linuxplat
