#include "imaging/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace imaging {

namespace {

constexpr size_t kMapReserve = 256 << 10;

base::Error mapError(const std::string& path, int err) {
  return base::Error("the map " + path + " could not be written: " + std::strerror(err));
}

// Writes the whole text to a new file and flushes it; -errno on failure.
int writeNew(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  int err = 0;
  if (base::Status st = WriteAt(fd, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0);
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

base::Status WriteAt(int fd, const uint8_t* p, int64_t len, int64_t pos) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, size_t(len), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteError(errno);
    }
    if (n == 0) return WriteError(ENOSPC);
    p += n;
    pos += n;
    len -= n;
  }
  return {};
}

base::Result<int> OpenImage(const std::string& path, int64_t size, bool create) {
  // Not blocking: a pipe put in the image's place fails here instead of
  // waiting for a reader.
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT | O_EXCL : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0)
    return base::Error("the image " + path + " could not be " + (create ? "created" : "opened") + ": " +
                       std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error("the image " + path + " is not a regular file");
  }
  // Exactly the source's size: a longer file left from another copy would
  // carry bytes that are not the source's.
  if (st.st_size != size && ftruncate(fd, size) != 0) {
    int err = errno;
    ::close(fd);
    if (create) ::unlink(path.c_str());
    return WriteError(err);
  }
  return fd;
}

void StartWriteback(int fd, int64_t pos, int64_t len) {
  if (len > 0) (void)sync_file_range(fd, pos, len, SYNC_FILE_RANGE_WRITE);
}

base::Status ZeroRange(int fd, int64_t pos, int64_t len) {
  if (len <= 0) return {};
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, pos, len) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return WriteError(errno);
  return WriteZeros(fd, pos, len);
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
  base::Status w = WriteAt(fd, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0);
  bool ok = w && ftruncate(fd, off_t(text.size())) == 0 && fsync(fd) == 0;
  ::close(fd);
  return ok ? base::Status() : mapError(path, err);
}

base::Status SyncImage(int fd) {
  if (fdatasync(fd) != 0 && errno != EINVAL)
    return base::Error(std::string("the image could not be written: ") + std::strerror(errno));
  return {};
}

void CloseImage(int fd) { ::close(fd); }

int64_t AllocatedBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : 0;
}

}  // namespace imaging
