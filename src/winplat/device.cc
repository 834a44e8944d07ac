/*
 * Opens a device path with CreateFileW and wraps the handle in a Device that reads it at given
 * positions and answers storage control queries. Open sets the sector size and the byte size once,
 * from the length query and then the geometry query, and ReadAt hands both to the aligned-read
 * helper. The handle is held in an atomic, so Close swaps it to null once, and every later Ioctl
 * or read loads it, finds null and fails. The query methods build each request and decode each
 * answer with the answers.h parsers, always cut to the bytes the system returned.
 */
#include "winplat/device.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "base/wintext.h"
#include "vol/aligned_read.h"

namespace winplat {

namespace {

constexpr DWORD kAllowExtendedDasdIo = 0x00090083;
constexpr DWORD kDiskGetLengthInfo = 0x0007405C;
constexpr DWORD kDiskGetDriveGeometryEx = 0x000700A0;
constexpr DWORD kStorageQueryProperty = 0x002D1400;
constexpr DWORD kStoragePredictFailure = 0x002D1100;
constexpr DWORD kVolumeGetDiskExtents = 0x00560000;

// Only ASCII letters are folded, which is enough to find "physicaldrive" in any case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

base::Result<std::shared_ptr<Device>> Device::Open(std::string path, bool query) {
  // A root such as "\\.\E:\" becomes "\\.\E:", the name of the volume device.
  if (!path.empty() && path.back() == '\\') path.pop_back();
  // Access 0 is enough for control queries. Sharing read and write leaves the volume usable by
  // everyone else.
  HANDLE h = CreateFileW(base::Wide(path).c_str(), query ? 0 : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::Error("open " + path + ": " + base::SystemMessage(GetLastError()));
  std::shared_ptr<Device> d(new Device(h, path));
  // A query handle skips size detection, so Size stays 0 and the sector size stays 512.
  if (query) return d;
  uint8_t none[1];
  // Extended access is asked for volume paths only, so that reads can reach past the file system's
  // own end. A refusal is ignored.
  if (lower(path).find("physicaldrive") == std::string::npos)
    (void)d->Ioctl(kAllowExtendedDasdIo, {}, base::MutableByteSpan(none, 0));
  uint8_t len[8] = {};
  // The 8-byte little-endian length is preferred. When that query fails, the geometry's disk size
  // fills in below.
  if (auto n = d->Ioctl(kDiskGetLengthInfo, {}, len); n && *n >= 8) d->size_ = int64_t(base::U64le(len, 0));
  std::vector<uint8_t> geo(256);
  if (auto n = d->Ioctl(kDiskGetDriveGeometryEx, {}, geo); n) {
    if (auto g = ParseGeometry(base::ByteSpan(geo).first(*n))) {
      // A sector smaller than 512 or a missing geometry leaves 512. A 4096-byte drive sets 4096.
      if (g->sector >= 512) d->sector_ = g->sector;
      if (d->size_ == 0) d->size_ = g->size;
    }
  }
  return d;
}

Device::~Device() { (void)Close(); }

base::Error Device::Close() {
  // Only the first Close gets the handle. A second one returns an "invalid parameter" error, which
  // the destructor ignores.
  void* h = h_.exchange(nullptr);
  if (!h) return base::Error("close " + name_ + ": " + base::SystemMessage(ERROR_INVALID_PARAMETER));
  CloseHandle(h);
  return {};
}

base::Result<size_t> Device::Ioctl(uint32_t code, base::ByteSpan in, base::MutableByteSpan out, uint32_t* lastCode) {
  DWORD got = 0;
  void* h = h_.load();
  // Empty spans are passed as null pointers. A closed handle skips the call and reports
  // ERROR_INVALID_HANDLE through lastCode too.
  BOOL ok = h && DeviceIoControl(h, code, in.empty() ? nullptr : const_cast<uint8_t*>(in.data()), DWORD(in.size()),
                                 out.empty() ? nullptr : out.data(), DWORD(out.size()), &got, nullptr);
  if (!ok) {
    DWORD e = h ? GetLastError() : ERROR_INVALID_HANDLE;
    if (lastCode) *lastCode = e;
    return base::Error(base::SystemMessage(e));
  }
  return size_t(got);
}

base::Result<std::vector<uint8_t>> Device::QueryProperty(uint32_t id, size_t size) {
  std::array<uint8_t, 12> q = PropertyQuery(id);
  std::vector<uint8_t> out(size);
  base::Result<size_t> n = Ioctl(kStorageQueryProperty, q, out);
  if (!n) return n.error();
  out.resize(std::min(*n, size));
  return out;
}

Identity Device::identity() {
  auto a = QueryProperty(0, 1024);
  return a ? ParseDeviceDescriptor(*a) : Identity{};
}

std::optional<bool> Device::seekPenalty() {
  auto a = QueryProperty(7, 16);
  return a ? ParsePropertyFlag(*a) : std::nullopt;
}

bool Device::trimEnabled() {
  auto a = QueryProperty(8, 16);
  return a && ParsePropertyFlag(*a).value_or(false);
}

bool Device::predictFailure() {
  // 516 bytes hold the 4-byte flag and the 512 vendor bytes.
  std::vector<uint8_t> out(516);
  auto n = Ioctl(kStoragePredictFailure, {}, out);
  return n && ParsePredictFailure(base::ByteSpan(out).first(*n));
}

base::Result<std::vector<Extent>> Device::extents() {
  base::Error last;
  // A larger buffer is tried only after ERROR_MORE_DATA. Any other error stops at once, and
  // running out of sizes returns the last error.
  for (size_t size : ExtentBufferSizes()) {
    std::vector<uint8_t> out(size);
    uint32_t code = 0;
    auto n = Ioctl(kVolumeGetDiskExtents, {}, out, &code);
    if (n) return ParseExtents(out);
    last = n.error();
    if (code != ERROR_MORE_DATA) break;
  }
  return last;
}

std::optional<std::vector<uint8_t>> Device::nvmeHealthLog() {
  // Property 50, the device, is tried before 49, the adapter. One buffer carries both the request
  // and the answer.
  for (uint32_t id : {50u, 49u}) {
    std::vector<uint8_t> buf = NvmeLogQuery(id);
    auto n = Ioctl(kStorageQueryProperty, buf, buf);
    if (!n) continue;
    if (auto page = ParseNvmeLogAnswer(buf, *n)) return page;
  }
  return std::nullopt;
}

base::ReadResult Device::ReadAt(base::MutableByteSpan buf, int64_t off) {
  return vol::AlignedRead(buf, off, sector_, size_, [this](uint8_t* p, size_t n, int64_t at) -> base::ReadResult {
    void* h = h_.load();
    if (!h) return {0, base::Error("read " + name_ + ": the device is closed")};
    size_t done = 0;
    while (done < n) {
      OVERLAPPED ov{};
      uint64_t pos = uint64_t(at) + done;
      ov.Offset = DWORD(pos & 0xffffffffu);
      ov.OffsetHigh = DWORD(pos >> 32);
      // Each read is capped at 1 GiB so its length fits a DWORD. The 64-bit position is split into
      // low and high halves, e.g. 0x100000200 gives Offset 0x200 and OffsetHigh 1.
      DWORD got = 0, want = DWORD(std::min<size_t>(n - done, 1u << 30));
      if (!ReadFile(h, p + done, want, &got, &ov)) {
        DWORD e = GetLastError();
        // End of file or a zero-byte read returns the bytes read so far, with no error.
        if (e == ERROR_HANDLE_EOF) break;
        return {done, base::Error("read " + name_ + " at " + std::to_string(pos) + ": " + base::SystemMessage(e))};
      }
      if (got == 0) break;
      done += got;
    }
    return {done, {}};
  });
}

}  // namespace winplat
