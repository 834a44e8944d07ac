// Questions sent to a drive itself: the NVMe SMART / Health log page
// through the NVMe admin command ioctl, ATA SMART data and the ATA SMART
// status (failure prediction) through SG_IO with ATA PASS-THROUGH. Devices
// are opened read-only. Every failure means "no answer".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "vol/drive.h"

namespace linuxplat {

class DriveQueries {
 public:
  virtual ~DriveQueries() = default;
  // The 512-byte SMART / Health Information log page, or none.
  virtual std::optional<std::vector<uint8_t>> NvmeHealthLog(const std::string& devPath) = 0;
  // The 512 bytes of SMART READ DATA with at least one attribute, or none.
  virtual std::optional<std::vector<uint8_t>> AtaSmart(const std::string& devPath) = 0;
  // Whether the drive's own check predicts a failure (SMART RETURN STATUS).
  virtual bool PredictFailure(const std::string& devPath) = 0;
};

// The real queries, through the kernel.
class KernelQueries : public DriveQueries {
 public:
  std::optional<std::vector<uint8_t>> NvmeHealthLog(const std::string& devPath) override;
  std::optional<std::vector<uint8_t>> AtaSmart(const std::string& devPath) override;
  bool PredictFailure(const std::string& devPath) override;
};

// The health record of one disk from the answers that suit its bus: the
// NVMe log first, then ATA SMART data, then the failure prediction alone.
std::optional<vol::Health> diskHealth(DriveQueries& q, const std::string& devPath, const std::string& bus,
                                      const std::string& media, bool predict);

// Whether the bus may answer the failure prediction (ATA SMART status).
bool predictsOn(const std::string& bus);

// The SMART status in the sense data of an ATA PASS-THROUGH with the
// check-condition bit: true when the drive reports its threshold exceeded,
// false when it reports all is well, none when the sense data says neither.
std::optional<bool> SmartStatusFromSense(base::ByteSpan sense);

}  // namespace linuxplat
