#include "restore/live_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace restore {

base::Result<LiveFile> LiveFile::Create(const Folder& folder, const std::string& name, std::string_view head,
                                        std::string tail) {
  base::Result<int> fd = folder.Replace(name);
  if (!fd) return fd.error();
  LiveFile f(*fd, folder.PathOf(name), std::move(tail));
  if (base::Error err = f.Append(head)) return err;
  return f;
}

LiveFile::LiveFile(LiveFile&& o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), tail_(std::move(o.tail_)), end_(o.end_), broken_(o.broken_) {
  o.fd_ = -1;
}

namespace {

#ifdef _WIN32
int64_t seekTo(int fd, int64_t off) { return _lseeki64(fd, off, SEEK_SET); }
int cutAt(int fd, int64_t size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }
#else
int64_t seekTo(int fd, int64_t off) { return ::lseek(fd, off_t(off), SEEK_SET); }
int cutAt(int fd, int64_t size) { return ::ftruncate(fd, off_t(size)); }
#endif

}  // namespace

LiveFile::~LiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The file is written by one job only, so a seek and a write stand in for a
// positioned write (which Windows' C runtime lacks).
base::Error LiveFile::writeAt(std::string_view data, int64_t off) {
  if (seekTo(fd_, off) != off) return SysError("write", path_, errno ? errno : EIO);
  return WriteAll(fd_, reinterpret_cast<const uint8_t*>(data.data()), data.size(), path_);
}

base::Error LiveFile::Append(std::string_view record) {
  if (broken_) return {};
  std::string out(record);
  out += tail_;
  if (base::Error err = writeAt(out, end_)) {
    // Put the tail back where the last complete record ended.
    broken_ = true;
    if (!writeAt(tail_, end_)) (void)cutAt(fd_, end_ + int64_t(tail_.size()));
    return err;
  }
  end_ += int64_t(record.size());
  return {};
}

}  // namespace restore
