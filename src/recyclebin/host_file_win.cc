/*
 * Windows versions of Examine and ReadHostFile, working on wide-character paths and treating any
 * reparse point as a link: it is reported as Other and never read.
 */
#include <windows.h>

#include "base/wintext.h"
#include "ntfs/filetime.h"
#include "recyclebin/host_file.h"

namespace recyclebin {

std::optional<HostEntry> Examine(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  // Reports a link's own attributes, never its target's.
  if (!GetFileAttributesExW(base::Wide(path).c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
  HostEntry e;
  // A junction carries both the reparse and the directory bit, so the reparse test comes first to
  // keep it from being taken, and then walked, as a folder.
  if (a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    e.kind = HostEntry::Other;
  else if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    e.kind = HostEntry::Dir;
  else
    e.kind = HostEntry::File;
  e.size = int64_t((uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
  e.modified = ntfs::FileTime((uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) |
                              a.ftLastWriteTime.dwLowDateTime);
  return e;
}

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& path, int64_t max) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
  // check below can refuse it; sharing write access lets a file that another process holds open
  // for writing still be read.
  HANDLE h = CreateFileW(base::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<std::vector<uint8_t>> out;
  if (GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    // One byte past max shows that the file holds more than max bytes; out then stays empty, as it
    // does on a read failure.
    std::vector<uint8_t> b(size_t(max) + 1);
    size_t n = 0;
    bool failed = false;
    while (n < b.size()) {
      DWORD got = 0;
      if (!ReadFile(h, b.data() + n, DWORD(b.size() - n), &got, nullptr)) failed = true;
      if (failed || got == 0) break;
      n += got;
    }
    if (!failed && n <= size_t(max)) {
      b.resize(n);
      out = std::move(b);
    }
  }
  CloseHandle(h);
  return out;
}

}  // namespace recyclebin
