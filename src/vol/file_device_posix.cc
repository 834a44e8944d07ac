// FileDevice over a POSIX file descriptor, read with pread.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vol/device.h"

namespace vol {

base::Result<std::shared_ptr<FileDevice>> FileDevice::Open(const std::string& path) {
  // Not blocking, so that a pipe with no writer fails below instead of
  // holding the caller until someone writes to it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return base::Error("the drive could not be opened for reading: " + std::string(std::strerror(errno)));
  struct stat st {};
  int64_t size = 0;
  // This rejects anything that is neither a regular file nor a block device, for example a FIFO
  // that the non-blocking open let through. If fstat fails here, the size check below decides.
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    ::close(fd);
    return base::Error(
        "the drive could not be opened for reading: it is neither a drive nor a disk image file (a pipe or "
        "another special file)");
  }
  // Blocking is restored once the file is known to be a file or disk, so preads wait normally. A
  // failure here is ignored.
  if (int fl = fcntl(fd, F_GETFL); fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (fstat(fd, &st) == 0) {
    size = st.st_size;
#ifdef __linux__
    // Block devices report no useful st_size, so their byte count comes from BLKGETSIZE64.
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) size = int64_t(bytes);
    }
#endif
  }
  // An empty file, or a device whose size is unknown or 0, fails here.
  if (size <= 0) {
    ::close(fd);
    return base::Error("the drive did not report its size (is a card in the reader?)");
  }
  return std::shared_ptr<FileDevice>(new FileDevice(fd, size));
}

FileDevice::~FileDevice() { (void)Close(); }

base::ReadResult FileDevice::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (fd_ < 0) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Error("read on a closed device")};
  }
  if (off < 0 || off >= size_) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t done = 0;
  // pread may deliver less than asked, so it repeats until the buffer is full. EINTR retries, and
  // 0 means the file ended early.
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, off + int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      base::Error err("read error at offset " + std::to_string(off + int64_t(done)) + ": " +
                      std::strerror(errno));
      // Bytes read before the failure are kept and counted, and the rest are zeroed.
      std::fill(buf.begin() + done, buf.end(), 0);
      return {done, err};
    }
    if (n == 0) break;
    done += size_t(n);
  }
  std::fill(buf.begin() + done, buf.end(), 0);
  return {done, done < buf.size() ? base::Eof() : base::Error()};
}

int64_t FileDevice::DataFrom(int64_t off) {
#ifdef SEEK_DATA
  if (fd_ >= 0 && off >= 0 && off < size_) {
    off_t d = ::lseek(int(fd_), off_t(off), SEEK_DATA);
    // The result is clamped into [off, size_]. ENXIO means no data lies at or after off. Any other
    // failure, or a system without SEEK_DATA, gives off, meaning "may hold data here".
    if (d >= 0) return std::clamp<int64_t>(d, off, size_);
    if (errno == ENXIO) return size_;  // only a hole from off to the end
  }
#endif
  return off;
}

// Calling Close twice does nothing the second time, so the destructor can call it after an
// explicit Close.
base::Error FileDevice::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return {};
}

}  // namespace vol
