/*
 * Opens a disk or image read-only and serves positioned reads from it. Open asks the kernel for a
 * block device's byte size and logical sector size, takes a regular file's size from stat, and
 * otherwise leaves the size at 0 and the sector size at 512. ReadAt passes the sector size and
 * size to vol::AlignedRead, which calls readRaw for the system reads. Close swaps the atomic
 * descriptor to -1, so a second Close, such as the destructor's, only returns an error.
 */
#include "linuxplat/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "vol/aligned_read.h"

namespace linuxplat {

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
      // A size above INT64_MAX, or a failed ioctl, leaves size at 0.
      if (ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes <= uint64_t(INT64_MAX)) size = int64_t(bytes);
      int ss = 0;
      // Sector sizes below 512 are not accepted; 512 stays.
      if (ioctl(fd, BLKSSZGET, &ss) == 0 && ss >= 512) sector = ss;
    } else if (S_ISREG(st.st_mode)) {
      size = st.st_size;
    }
  }
  return std::shared_ptr<Device>(new Device(fd, size, sector, path));
}

Device::~Device() { (void)Close(); }

base::Error Device::Close() {
  // Only the first caller gets the real descriptor back, so the descriptor is never closed twice.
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
    // A zero return means the end of the device or file: the short count comes back with no error.
    if (r == 0) break;
    done += size_t(r);
  }
  return {done, {}};
}

base::ReadResult Device::ReadAt(base::MutableByteSpan buf, int64_t off) {
  return vol::AlignedRead(buf, off, sector_, size_,
                          [this](uint8_t* p, size_t n, int64_t at) { return readRaw(p, n, at); });
}

}  // namespace linuxplat
