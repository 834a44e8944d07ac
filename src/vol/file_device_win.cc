// FileDevice over a Win32 file handle, read with ReadFile at an offset
// (positioned: concurrent readers need no shared file pointer).
#include <windows.h>

#include <algorithm>

#include "base/wintext.h"
#include "vol/device.h"

namespace vol {

namespace {

HANDLE handleOf(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

}  // namespace

base::Result<std::shared_ptr<FileDevice>> FileDevice::Open(const std::string& path) {
  // Opened for reading only. The share flags let other programs keep reading, writing or deleting
  // the file while it is open.
  HANDLE h = CreateFileW(base::Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return base::Error("the drive could not be opened for reading: " + base::SystemMessage(GetLastError()));
  LARGE_INTEGER size{};
  // A failed size query or a size of 0 both fail, and the handle is closed.
  if (!GetFileSizeEx(h, &size) || size.QuadPart <= 0) {
    CloseHandle(h);
    return base::Error("the drive did not report its size (is a card in the reader?)");
  }
  return std::shared_ptr<FileDevice>(new FileDevice(reinterpret_cast<intptr_t>(h), size.QuadPart));
}

FileDevice::~FileDevice() { (void)Close(); }

// Holes of sparse files are not looked up here: every offset may hold data.
int64_t FileDevice::DataFrom(int64_t off) { return off; }

base::ReadResult FileDevice::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (fd_ == -1) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Error("read on a closed device")};
  }
  if (off < 0 || off >= size_) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t done = 0;
  while (done < buf.size()) {
    const int64_t at = off + int64_t(done);
    // Each read carries its own 64-bit offset, split in halves. For example, 4294967808 gives
    // Offset 512 and OffsetHigh 1. No shared file pointer moves.
    OVERLAPPED ov{};
    ov.Offset = DWORD(uint64_t(at) & 0xffffffffu);
    ov.OffsetHigh = DWORD(uint64_t(at) >> 32);
    // ReadFile takes a DWORD count, so each call asks at most 1 GiB and the loop reads the rest.
    DWORD want = DWORD(std::min<size_t>(buf.size() - done, 1u << 30)), got = 0;
    if (!ReadFile(handleOf(fd_), buf.data() + done, want, &got, &ov)) {
      DWORD e = GetLastError();
      // End of file ends the loop like a zero count does. The tail is zeroed and end-of-data is
      // returned.
      if (e == ERROR_HANDLE_EOF) break;
      std::fill(buf.begin() + done, buf.end(), 0);
      return {done, base::Error("read error at offset " + std::to_string(at) + ": " + base::SystemMessage(e))};
    }
    if (got == 0) break;
    done += got;
  }
  std::fill(buf.begin() + done, buf.end(), 0);
  return {done, done < buf.size() ? base::Eof() : base::Error()};
}

base::Error FileDevice::Close() {
  // Closes the handle at most once; -1 marks it closed for ReadAt and the destructor.
  if (fd_ != -1) {
    CloseHandle(handleOf(fd_));
    fd_ = -1;
  }
  return {};
}

}  // namespace vol
