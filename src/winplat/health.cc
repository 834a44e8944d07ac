// Asking a disk about its own condition: the NVMe health log, the ATA SMART
// data; the health package evaluates what comes back.
#include <windows.h>

#include "base/wintext.h"
#include "health/health.h"
#include "winplat/device.h"
#include "winplat/platform.h"

namespace winplat {

namespace {

constexpr DWORD kAtaPassThrough = 0x0004D02C;
constexpr DWORD kSmartRcvDriveData = 0x0007C088;

bool oneOf(const std::string& s, std::initializer_list<const char*> list) {
  for (const char* x : list)
    if (s == x) return true;
  return false;
}

}  // namespace

std::optional<std::vector<uint8_t>> ataSmart(int n) {
  std::wstring path = base::Wide("\\\\.\\PhysicalDrive" + std::to_string(n));
  // The SMART commands need a handle with write access; nothing is written.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::vector<uint8_t>> out;
  std::vector<uint8_t> buf = AtaSmartQuery();
  DWORD got = 0;
  // Pass-through is tried first. SMART receive runs when that call fails or its answer does not
  // parse.
  if (DeviceIoControl(h, kAtaPassThrough, buf.data(), DWORD(buf.size()), buf.data(), DWORD(buf.size()), &got,
                      nullptr))
    out = ParseAtaSmartAnswer(buf, got);
  if (!out) {
    std::array<uint8_t, 32> in = SmartRcvQuery();
    std::vector<uint8_t> answer(kSmartRcvOutSize);
    got = 0;
    if (DeviceIoControl(h, kSmartRcvDriveData, in.data(), DWORD(in.size()), answer.data(), DWORD(answer.size()),
                        &got, nullptr))
      out = ParseSmartRcvAnswer(answer, got);
  }
  // The handle is closed on every path after a successful open.
  CloseHandle(h);
  return out;
}

// SAS, RAID and SCSI disks get both the NVMe and the ATA attempt, since either protocol may sit
// behind them. Any other bus goes straight to the prediction.
std::optional<vol::Health> diskHealth(int n, Device& dev, const std::string& bus, const std::string& media,
                                      bool predict) {
  std::optional<vol::Health> h;
  if (oneOf(bus, {"NVMe", "RAID", "SCSI", "SAS"}))
    if (auto page = dev.nvmeHealthLog()) h = health::NVMe(*page, false);
  if (!h && oneOf(bus, {"ATA", "SAS", "ATAPI", "RAID", "SATA", "SCSI"}))
    if (auto data = ataSmart(n)) h = health::ATA(*data, media == "SSD", predict);
  // A failure prediction with no readable data still yields a failed health. Without it the result
  // is none.
  if (!h && predict) h = health::Failed();
  return h;
}

}  // namespace winplat
