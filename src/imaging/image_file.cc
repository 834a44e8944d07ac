#include "imaging/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "imaging/map.h"

namespace imaging {

namespace {

constexpr int64_t kPage = 4096;
constexpr size_t kMapReserve = 256 << 10;

base::Error writeError(int err) {
  if (err == ENOSPC || err == EDQUOT)
    return base::Error(std::string("the image could not be written (") + std::strerror(err) +
                       ") – is the target drive full?");
  if (err == EFBIG)
    return base::Error("the image could not be written: the target drive's file system does not "
                       "allow files this large");
  return base::Error(std::string("the image could not be written: ") + std::strerror(err));
}

base::Status writeAll(int fd, const uint8_t* p, int64_t len, int64_t pos) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, size_t(len), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return writeError(errno);
    }
    if (n == 0) return writeError(ENOSPC);
    p += n;
    pos += n;
    len -= n;
  }
  return {};
}

bool allZero(const uint8_t* p, int64_t n) {
  return n <= 0 || (p[0] == 0 && std::memcmp(p, p + 1, size_t(n - 1)) == 0);
}

base::Error mapError(const std::string& path, int err) {
  return base::Error("the map " + path + " could not be written: " + std::strerror(err));
}

// Writes the whole text to a new file and flushes it; -errno on failure.
int writeNew(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  int err = 0;
  if (base::Status st = writeAll(fd, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0);
      !st)
    err = errno ? errno : EIO;
  // Room kept beyond the end, so that a later map can still be written over
  // this one when the drive has filled up (see WriteMapFile).
  if (!err) (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(text.size() + kMapReserve));
  if (!err && fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  return -err;
}

}  // namespace

base::Result<int> OpenImage(const std::string& path, int64_t size, bool create) {
  int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0)
    return base::Error("the image " + path + " could not be " + (create ? "created" : "opened") + ": " +
                       std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error("the image " + path + " is not a regular file");
  }
  if (st.st_size < size && ftruncate(fd, size) != 0) {
    int err = errno;
    ::close(fd);
    if (create) ::unlink(path.c_str());
    return writeError(err);
  }
  return fd;
}

void StartWriteback(int fd, int64_t pos, int64_t len) {
  if (len > 0) (void)sync_file_range(fd, pos, len, SYNC_FILE_RANGE_WRITE);
}

base::Status ZeroRange(int fd, int64_t pos, int64_t len) {
  if (len <= 0) return {};
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, pos, len) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return writeError(errno);
  static const std::vector<uint8_t> zeros(1 << 20);
  while (len > 0) {
    int64_t n = std::min<int64_t>(len, int64_t(zeros.size()));
    TRY(writeAll(fd, zeros.data(), n, pos));
    pos += n;
    len -= n;
  }
  return {};
}

base::Status WriteSparse(int fd, const uint8_t* p, int64_t len, int64_t pos, bool skipZeros) {
  int64_t i = 0;
  while (i < len) {
    // Pieces follow the file's 4 KiB pages, so holes fall on whole pages.
    int64_t j = std::min(len, (pos + i) / kPage * kPage + kPage - pos);
    bool zero = allZero(p + i, j - i);
    while (j < len) {
      int64_t next = std::min(len, j + kPage);
      if (allZero(p + j, next - j) != zero) break;
      j = next;
    }
    if (!zero) TRY(writeAll(fd, p + i, j - i, pos + i));
    else if (!skipZeros) TRY(ZeroRange(fd, pos + i, j - i));
    i = j;
  }
  return {};
}

base::Result<std::string> ReadMapFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("the map " + path + " could not be read: " + std::strerror(errno));
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return base::Error("the map " + path + " could not be read: " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    if (text.size() > kMaxMapText) {
      ::close(fd);
      return base::Error("the map " + path + " is too large");
    }
  }
  ::close(fd);
  return text;
}

base::Status WriteMapFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int err = -writeNew(tmp, text);
  if (!err && ::rename(tmp.c_str(), path.c_str()) == 0) return {};
  if (!err) err = errno;
  ::unlink(tmp.c_str());
  // A full drive: overwrite the old map in place when the new one needs no
  // more room than the old one holds (with what was kept beyond its end).
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || int64_t(text.size()) > std::max<int64_t>(st.st_size, st.st_blocks * 512))
    return mapError(path, err);
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return mapError(path, err);
  base::Status w = writeAll(fd, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0);
  bool ok = w && ftruncate(fd, off_t(text.size())) == 0 && fsync(fd) == 0;
  ::close(fd);
  return ok ? base::Status() : mapError(path, err);
}

}  // namespace imaging
