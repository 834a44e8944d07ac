#include "linuxplat/drive_queries.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "health/health.h"
#include "linuxplat/device.h"

namespace linuxplat {

namespace {

constexpr unsigned kTimeoutMs = 10'000;

// Closes the descriptor on every way out.
struct Fd {
  explicit Fd(const std::string& path) : fd(::open(path.c_str(), ReadOnlyFlags() | O_NONBLOCK)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

bool hasAttribute(base::ByteSpan data) {
  for (size_t i = 0; i < health::kAtaAttrCount; i++)
    if (base::U8(data, health::kAtaAttrOffset + i * health::kAtaAttrSize) != 0) return true;
  return false;
}

// ATA PASS-THROUGH (16) of a SMART command (0xB0) with the given feature.
// dataIn: PIO data-in of one 512-byte sector; else non-data with the
// check-condition bit, so the returned registers come back in the sense.
bool ataSmartCommand(int fd, uint8_t feature, bool dataIn, uint8_t* data, std::array<uint8_t, 32>& sense,
                     int* status) {
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x85;
  cdb[1] = dataIn ? (4 << 1) : (3 << 1);         // protocol: PIO data-in, or non-data
  cdb[2] = dataIn ? 0x0e : 0x20;                 // t_dir in, byte blocks, length in sector count; or ck_cond
  cdb[4] = feature;                              // features
  cdb[6] = 1;                                    // sector count
  cdb[8] = 1;                                    // LBA low (sector number)
  cdb[10] = 0x4f;                                // LBA mid
  cdb[12] = 0xc2;                                // LBA high
  cdb[13] = 0xa0;                                // device
  cdb[14] = 0xb0;                                // SMART
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = uint8_t(cdb.size());
  io.cmdp = cdb.data();
  io.mx_sb_len = uint8_t(sense.size());
  io.sbp = sense.data();
  io.timeout = kTimeoutMs;
  if (dataIn) {
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = health::kAtaSmartSize;
    io.dxferp = data;
  } else {
    io.dxfer_direction = SG_DXFER_NONE;
  }
  if (ioctl(fd, SG_IO, &io) != 0) return false;
  if (io.host_status != 0) return false;
  *status = io.status;
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> KernelQueries::NvmeHealthLog(const std::string& devPath) {
  Fd f(devPath);
  if (f.fd < 0) return std::nullopt;
  std::vector<uint8_t> page(health::kNvmeLogSize, 0);
  nvme_admin_cmd cmd{};
  cmd.opcode = 0x02;  // Get Log Page
  cmd.nsid = 0xffffffff;
  cmd.addr = reinterpret_cast<uintptr_t>(page.data());
  cmd.data_len = uint32_t(page.size());
  cmd.cdw10 = 0x02 | (uint32_t(page.size() / 4 - 1) << 16);  // SMART / Health log, dwords - 1
  cmd.timeout_ms = kTimeoutMs;
  if (ioctl(f.fd, NVME_IOCTL_ADMIN_CMD, &cmd) != 0) return std::nullopt;
  return page;
}

std::optional<std::vector<uint8_t>> KernelQueries::AtaSmart(const std::string& devPath) {
  Fd f(devPath);
  if (f.fd < 0) return std::nullopt;
  std::vector<uint8_t> data(health::kAtaSmartSize, 0);
  std::array<uint8_t, 32> sense{};
  int status = -1;
  if (!ataSmartCommand(f.fd, 0xd0, true, data.data(), sense, &status)) return std::nullopt;
  // A check condition may only carry the returned registers; their error
  // bit tells whether the command failed.
  if (status != 0) {
    if (status != 2 || !SmartStatusFromSense(sense).has_value()) return std::nullopt;
  }
  if (!hasAttribute(data)) return std::nullopt;
  return data;
}

bool KernelQueries::PredictFailure(const std::string& devPath) {
  Fd f(devPath);
  if (f.fd < 0) return false;
  std::array<uint8_t, 32> sense{};
  int status = -1;
  if (!ataSmartCommand(f.fd, 0xda, false, nullptr, sense, &status)) return false;
  return SmartStatusFromSense(sense).value_or(false);
}

std::optional<bool> SmartStatusFromSense(base::ByteSpan sense) {
  uint8_t code = base::U8(sense, 0) & 0x7f;
  uint8_t ataStatus = 0, mid = 0, high = 0;
  if (code == 0x72 || code == 0x73) {
    // Descriptor format: the ATA status return descriptor (type 9).
    size_t len = size_t(base::U8(sense, 7)) + 8;
    size_t off = 8;
    bool found = false;
    for (int steps = 0; steps < 16 && off + 14 <= std::min(len, sense.size()); steps++) {
      if (base::U8(sense, off) == 0x09) {
        mid = base::U8(sense, off + 9);
        high = base::U8(sense, off + 11);
        ataStatus = base::U8(sense, off + 13);
        found = true;
        break;
      }
      off += 2 + size_t(base::U8(sense, off + 1));
    }
    if (!found) return std::nullopt;
  } else if (code == 0x70 || code == 0x71) {
    // Fixed format as the Linux ATA layer fills it for pass-through.
    if (sense.size() < 12) return std::nullopt;
    ataStatus = base::U8(sense, 4);
    mid = base::U8(sense, 10);
    high = base::U8(sense, 11);
  } else {
    return std::nullopt;
  }
  if (ataStatus & 0x01) return std::nullopt;  // the command itself failed
  if (mid == 0x4f && high == 0xc2) return false;
  if (mid == 0xf4 && high == 0x2c) return true;
  return std::nullopt;
}

bool predictsOn(const std::string& bus) {
  return bus == "ATA" || bus == "SATA" || bus == "ATAPI" || bus == "SCSI" || bus == "SAS" || bus == "RAID";
}

std::optional<vol::Health> diskHealth(DriveQueries& q, const std::string& devPath, const std::string& bus,
                                      const std::string& media, bool predict) {
  std::optional<vol::Health> h;
  if (bus == "NVMe" || bus == "RAID" || bus == "SCSI" || bus == "SAS") {
    if (auto page = q.NvmeHealthLog(devPath)) h = health::NVMe(*page, false);
  }
  if (!h && (bus == "ATA" || bus == "SAS" || bus == "ATAPI" || bus == "RAID" || bus == "SATA" || bus == "SCSI")) {
    if (auto data = q.AtaSmart(devPath)) h = health::ATA(*data, media == "SSD", predict);
  }
  if (!h && predict) h = health::Failed();
  return h;
}

}  // namespace linuxplat
