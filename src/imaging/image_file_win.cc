/*
 * Implements the image writers on Windows with Win32 handles, while callers keep passing C runtime
 * descriptors: each call gets the handle back with _get_osfhandle, and OpenImage wraps a new
 * handle in a descriptor with _open_osfhandle, so CloseImage's _close also closes the handle.
 * Win32 error codes are folded into a few errno values so that WriteError can tell a full drive, a
 * file too large and a denied access apart. The map is replaced through a temporary file moved
 * over it; when that fails, a text no longer than the old map is written over it in place.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>

#include "base/wintext.h"
#include "imaging/image_file.h"

namespace imaging {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The C library's number for the write errors the texts tell apart.
int errnoOf(DWORD err) {
  switch (err) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    // Any code not listed reads as a generic I/O error.
    default:
      return EIO;
  }
}

base::Error fileError(const std::string& what, DWORD err) {
  return base::Error(what + ": " + base::SystemMessage(err));
}

// Sets the end of file by handle, which grows or cuts the file without writing data and without
// moving the file pointer.
base::Status setLength(HANDLE h, int64_t size) {
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof)) return WriteError(errnoOf(GetLastError()));
  return {};
}

// Writes the text over the file from its start and cuts it there.
base::Status writeWhole(HANDLE h, const std::string& text) {
  // WriteFile may write fewer bytes than asked, so the loop resumes at at; a call that reports 0
  // bytes counts as a failure so the loop cannot spin.
  DWORD done = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (!WriteFile(h, text.data() + at, DWORD(text.size() - at), &done, nullptr) || done == 0)
      return WriteError(errnoOf(GetLastError()));
    at += done;
  }
  // Cutting at the text's length drops the tail of a longer old map when writing in place; on a
  // fresh temporary file it changes nothing.
  TRY(setLength(h, int64_t(text.size())));
  // The flush comes before the move, so the file that replaces the map already has its bytes on
  // the drive.
  if (!FlushFileBuffers(h)) return WriteError(errnoOf(GetLastError()));
  return {};
}

}  // namespace

// The position goes in the OVERLAPPED as low and high halves, so each write lands at pos without a
// seek; the handle was not opened for overlapped I/O, so WriteFile returns only when done.
base::Status WriteAt(int fd, const uint8_t* p, int64_t len, int64_t pos) {
  HANDLE h = handleOf(fd);
  while (len > 0) {
    OVERLAPPED ov{};
    ov.Offset = DWORD(uint64_t(pos));
    ov.OffsetHigh = DWORD(uint64_t(pos) >> 32);
    DWORD n = 0;
    // At most 1 GiB a call keeps the count within a DWORD; a 3 GiB write takes three calls.
    DWORD want = DWORD(std::min<int64_t>(len, 1 << 30));
    if (!WriteFile(h, p, want, &n, &ov)) return WriteError(errnoOf(GetLastError()));
    // No progress without an error is reported as a full drive so the loop ends.
    if (n == 0) return WriteError(ENOSPC);
    p += n;
    pos += n;
    len -= n;
  }
  return {};
}

base::Result<int> OpenImage(const std::string& path, int64_t size, bool create) {
  // Sharing read only keeps other writers out while the image is open;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so the attribute check below
  // refuses it.
  HANDLE h = CreateFileW(base::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fileError("the image " + path + " could not be " + (create ? "created" : "opened"), GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return base::Error("the image " + path + " is not a regular file");
  }
  // Unwritten parts stay holes on file systems that have them (NTFS).
  DWORD got = 0;
  // The result is ignored: a failure only means unwritten parts take space. Only a new file is
  // marked, so a resumed image keeps its state.
  if (create) DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
  int64_t have = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // Exactly the source's size: a longer file left from another copy would
  // carry bytes that are not the source's.
  if (have != size) {
    if (base::Status st = setLength(h, size); !st) {
      CloseHandle(h);
      // Only a file this call created is removed, so a failed resize never deletes an earlier
      // copy.
      if (create) DeleteFileW(base::Wide(path).c_str());
      return st.error();
    }
  }
  // Once this succeeds the descriptor owns the handle; when it fails it does not, hence the
  // CloseHandle below.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return base::Error("the image " + path + " could not be opened: too many open files");
  }
  return fd;
}

// Windows writes a file's dirty pages back on its own.
void StartWriteback(int, int64_t, int64_t) {}

base::Status ZeroRange(int fd, int64_t pos, int64_t len) {
  if (len <= 0) return {};
  FILE_ZERO_DATA_INFORMATION z{};
  z.FileOffset.QuadPart = pos;
  z.BeyondFinalZero.QuadPart = pos + len;
  DWORD got = 0;
  // Any failure of the control call, whatever its cause, falls back to writing the zeros.
  if (DeviceIoControl(handleOf(fd), FSCTL_SET_ZERO_DATA, &z, sizeof z, nullptr, 0, &got, nullptr)) return {};
  return WriteZeros(fd, pos, len);
}

base::Status WriteMapFile(const std::string& path, const std::string& text) {
  std::wstring wpath = base::Wide(path), wtmp = base::Wide(path + ".tmp");
  // err keeps the first failure, so the final message says why the replace failed, not why the
  // in-place write did.
  DWORD err = 0;
  // CREATE_ALWAYS truncates a .tmp left by an earlier failed save.
  HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    err = GetLastError();
  } else {
    base::Status st = writeWhole(h, text);
    // Any write failure is reported as a full drive, the case the in-place fallback below serves.
    if (!st) err = ERROR_DISK_FULL;
    CloseHandle(h);
    if (st && MoveFileExW(wtmp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    if (st) err = GetLastError();
    DeleteFileW(wtmp.c_str());
  }
  // A full drive: overwrite the old map in place when the new one is no
  // longer than it.
  WIN32_FILE_ATTRIBUTE_DATA a{};
  // Only the old map's length is compared: a new text even one byte longer (4001 bytes over a
  // 4000-byte map) returns the first error.
  if (!GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &a) ||
      (uint64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow) < text.size())
    return fileError("the map " + path + " could not be written", err);
  // OPEN_EXISTING fails when the map is gone, and the reparse flag writes the map file itself,
  // never through a link.
  h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fileError("the map " + path + " could not be written", err);
  base::Status st = writeWhole(h, text);
  CloseHandle(h);
  return st ? base::Status() : fileError("the map " + path + " could not be written", err);
}

base::Status SyncImage(int fd) {
  if (!FlushFileBuffers(handleOf(fd))) return WriteError(errnoOf(GetLastError()));
  return {};
}

void CloseImage(int fd) { _close(fd); }

int64_t AllocatedBytes(const std::string& path) {
  DWORD high = 0;
  DWORD low = GetCompressedFileSizeW(base::Wide(path).c_str(), &high);
  // INVALID_FILE_SIZE is also a possible low half, so it means failure only when an error is set.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  return int64_t((uint64_t(high) << 32) | low);
}

}  // namespace imaging
