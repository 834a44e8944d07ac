// Folder over POSIX directory descriptors: every name is opened relative to
// its folder with openat and O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "restore/folder.h"

namespace restore {

// Creation follows links along the chosen path; only names below the opened target are held to
// O_NOFOLLOW.
base::Result<Folder> Folder::Create(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return SysError("mkdir", path, ec.value());
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  return Folder(fd, path);
}

Folder& Folder::operator=(Folder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Folder::PathOf(const std::string& name) const {
  // Avoids a doubled slash when the path is the root or already ends in one.
  if (path_.empty() || path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

base::Result<Folder> Folder::Sub(const std::vector<std::string>& parts, bool create) const {
  // Working on a duplicate lets each step close the descriptor it came from without closing this
  // folder's own.
  int cur = ::dup(fd_);
  if (cur < 0) return SysError("open", path_, errno);
  std::string path = path_;
  for (const std::string& p : parts) {
    std::string next = path.empty() || path.back() == '/' ? path + p : path + "/" + p;
    // An existing entry is accepted here, but openat then refuses it unless it is a real folder:
    // O_NOFOLLOW fails on a link and O_DIRECTORY on anything else.
    if (create && ::mkdirat(cur, p.c_str(), 0777) != 0 && errno != EEXIST) {
      int e = errno;
      ::close(cur);
      return SysError("mkdir", next, e);
    }
    int fd = ::openat(cur, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close, which may change it.
    int e = errno;
    ::close(cur);
    if (fd < 0) return SysError("open", next, e);
    cur = fd;
    path = std::move(next);
  }
  return Folder(cur, std::move(path));
}

bool Folder::Exists(const std::string& name) const {
  struct stat st {};
  // Any failure other than ENOENT, such as a permission error, counts as existing, so a name that
  // cannot be checked is never taken as free.
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool Folder::IsFolder(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

base::Result<int> Folder::CreateNew(const std::string& name) const {
  // O_EXCL with O_NOFOLLOW fails on any existing name, a dangling link included, so nothing
  // already there is overwritten.
  int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return SysError("open", PathOf(name), errno);
  return fd;
}

base::Error Folder::Remove(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return SysError("remove", PathOf(name), errno);
  return {};
}

base::Error Folder::SetTimes(const std::string& name, base::Time t) const {
  struct timespec ts[2];
  ts[0].tv_sec = time_t(t.sec);
  ts[0].tv_nsec = t.nsec;
  // Access and modification times are both set to t; AT_SYMLINK_NOFOLLOW changes a link's own
  // times.
  ts[1] = ts[0];
  if (::utimensat(fd_, name.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    return SysError("chtimes", PathOf(name), errno);
  return {};
}

base::Result<int> Folder::Replace(const std::string& name) const {
  int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return SysError("open", PathOf(name), errno);
  return fd;
}

base::Error Folder::WriteWhole(const std::string& name, std::string_view data) const {
  std::string path = PathOf(name);
  base::Result<int> opened = Replace(name);
  if (!opened) return opened.error();
  int fd = *opened;
  base::Error err = WriteAll(fd, reinterpret_cast<const uint8_t*>(data.data()), data.size(), path);
  // A close failure is reported only when the write itself succeeded, so the first error wins.
  if (::close(fd) != 0 && !err) err = SysError("close", path, errno);
  return err;
}

}  // namespace restore
