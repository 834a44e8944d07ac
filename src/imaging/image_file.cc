/*
 * Low-level image and map file helpers. They give the error wording for failed writes, fill ranges
 * with zeros, and write data sparsely by skipping or zeroing all-zero pages. They also read the
 * map text, with a size limit.
 */
#include "imaging/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/map.h"

namespace imaging {

namespace {

constexpr int64_t kPage = 4096;

bool allZero(const uint8_t* p, int64_t n) {
  // Compares each byte with the next one, so a zero first byte and equal neighbours mean all
  // zeros. An empty run counts as zero.
  return n <= 0 || (p[0] == 0 && std::memcmp(p, p + 1, size_t(n - 1)) == 0);
}

}  // namespace

base::Error WriteError(int err) {
#ifdef EDQUOT
  // A quota error is reported with the same wording as a full drive.
  if (err == EDQUOT) err = ENOSPC;
#endif
  if (err == ENOSPC)
    return base::Error(std::string("the image could not be written (") + std::strerror(err) +
                       ") – is the target drive full?");
  if (err == EFBIG)
    return base::Error("the image could not be written: the target drive's file system does not "
                       "allow files this large");
  return base::Error(std::string("the image could not be written: ") + std::strerror(err));
}

base::Status WriteZeros(int fd, int64_t pos, int64_t len) {
  // One shared 1 MiB zero buffer is written again and again, in pieces of at most its size.
  static const std::vector<uint8_t> zeros(1 << 20);
  while (len > 0) {
    int64_t n = std::min<int64_t>(len, int64_t(zeros.size()));
    TRY(WriteAt(fd, zeros.data(), n, pos));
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
    // Following whole pages of the same kind join the run, so each run becomes one write or one
    // zeroing.
    while (j < len) {
      int64_t next = std::min(len, j + kPage);
      if (allZero(p + j, next - j) != zero) break;
      j = next;
    }
    if (!zero) TRY(WriteAt(fd, p + i, j - i, pos + i));
    else if (!skipZeros) TRY(ZeroRange(fd, pos + i, j - i));
    i = j;
  }
  return {};
}

base::Result<std::string> ReadMapFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return base::Error("the map " + path + " could not be read: " + std::strerror(errno));
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    // The limit is checked after each 64 KiB chunk, so reading stops soon after the text passes
    // kMaxMapText.
    if (text.size() > kMaxMapText) {
      std::fclose(f);
      return base::Error("the map " + path + " is too large");
    }
  }
  bool failed = std::ferror(f);
  // errno is kept before fclose, which may change it.
  int err = errno;
  std::fclose(f);
  if (failed) return base::Error("the map " + path + " could not be read: " + std::strerror(err));
  return text;
}

}  // namespace imaging
