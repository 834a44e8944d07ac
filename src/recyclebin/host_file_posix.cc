/*
 * POSIX versions of Examine and ReadHostFile. lstat reports the path's own type, size and
 * modification time, and the file is read whole with O_NOFOLLOW, so a symbolic link as the last
 * component is refused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recyclebin/host_file.h"

namespace recyclebin {

std::optional<HostEntry> Examine(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  HostEntry e;
  e.kind = S_ISREG(st.st_mode) ? HostEntry::File : S_ISDIR(st.st_mode) ? HostEntry::Dir : HostEntry::Other;
  e.size = st.st_size;
  e.modified = base::Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return e;
}

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& path, int64_t max) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The extra byte tells a file of exactly max bytes from a longer one: with max 10 the buffer
  // holds 11, and if 11 bytes arrive, n exceeds max and nothing is returned.
  std::vector<uint8_t> b(size_t(max) + 1);
  size_t n = 0;
  while (n < b.size()) {
    ssize_t r = read(fd, b.data() + n, b.size() - n);
    if (r < 0) {
      close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    n += size_t(r);
  }
  close(fd);
  if (n > size_t(max)) return std::nullopt;
  b.resize(n);
  return b;
}

}  // namespace recyclebin
