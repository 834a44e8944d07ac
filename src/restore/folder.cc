/*
 * Shared helpers for Folder: system errors turned into text, and a write loop used by the platform
 * versions.
 */
#include "restore/folder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace restore {

base::Error SysError(std::string_view op, const std::string& path, int err) {
  std::string why = std::strerror(err);
  // The first letter is lowered so the reason reads on from the colon.
  if (!why.empty()) why[0] = char(std::tolower((unsigned char)why[0]));
  return base::Error(std::string(op) + " " + path + ": " + why);
}

base::Error WriteAll(int fd, const uint8_t* data, size_t n, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    // A write of zero bytes is reported as EIO instead of looping forever.
    if (w == 0) return SysError("write", path, EIO);
    done += size_t(w);
  }
  return {};
}

}  // namespace restore
