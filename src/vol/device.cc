#include "vol/device.h"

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

namespace vol {

base::ReadResult Section::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= Len) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t want = buf.size();
  bool cut = false;
  if (int64_t(want) > Len - off) {
    want = size_t(Len - off);
    cut = true;
    std::fill(buf.begin() + want, buf.end(), 0);
  }
  base::ReadResult r = Dev->ReadAt(buf.first(want), Base + off);
  if (cut && !r.err) r.err = base::Eof();
  return r;
}

base::Error ReadFull(ReaderAt& r, base::MutableByteSpan buf, int64_t off) {
  base::ReadResult res = r.ReadAt(buf, off);
  if (res.n == buf.size()) return {};
  if (!res.err || base::IsEof(res.err)) return base::UnexpectedEof();
  return res.err;
}

base::ReadResult MemDevice::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= int64_t(data_.size())) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t n = std::min(buf.size(), data_.size() - size_t(off));
  if (n) std::memcpy(buf.data(), data_.data() + off, n);
  std::fill(buf.begin() + n, buf.end(), 0);
  return {n, n < buf.size() ? base::Eof() : base::Error()};
}

base::Result<std::shared_ptr<FileDevice>> FileDevice::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return base::Error("the drive could not be opened for reading: " + std::string(std::strerror(errno)));
  struct stat st {};
  int64_t size = 0;
  if (fstat(fd, &st) == 0) {
    size = st.st_size;
#ifdef __linux__
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) size = int64_t(bytes);
    }
#endif
  }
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
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, off + int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      base::Error err("read error at offset " + std::to_string(off + int64_t(done)) + ": " +
                      std::strerror(errno));
      std::fill(buf.begin() + done, buf.end(), 0);
      return {done, err};
    }
    if (n == 0) break;
    done += size_t(n);
  }
  std::fill(buf.begin() + done, buf.end(), 0);
  return {done, done < buf.size() ? base::Eof() : base::Error()};
}

base::Error FileDevice::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return {};
}

}  // namespace vol
