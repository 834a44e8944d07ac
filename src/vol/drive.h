// The drive-list record with its health, and a restore point.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/time.h"

namespace vol {

struct Health {
  std::string Status;  // "good", "caution" or "bad"
  int Life = -1;       // percent of rated endurance left
  int Temp = -1;       // degrees Celsius
  int64_t Hours = -1;  // power-on hours
  int64_t Written = -1;  // bytes written over the disk's life
  int Spare = -1;      // percent of spare blocks left
  std::vector<std::string> Problems;  // one sentence per finding
  std::string From;    // hidden: "NVMe", "ATA" or empty
};

struct Drive {
  std::string ID;      // "vol:D:", "disk:0", "img:1", "restore"
  std::string Kind;    // "volume", "disk" (or "restore")
  std::string Letter;  // the mount point on Linux
  std::string Label;
  std::string FS;
  int64_t Size = 0;
  int64_t Used = -1;
  std::string Model;
  std::string Bus;
  std::string Media;  // "SSD", "HDD" or empty
  bool Trim = false;
  bool Removable = false;
  bool System = false;
  bool Locked = false;
  bool Failing = false;
  std::optional<Health> HealthInfo;  // "health"
  int Disk = -1;
  std::string Volumes;
  std::string Note;
  // Hidden fields.
  std::string Path;  // what Open opens
  std::string GUID;
  std::vector<int> Disks;
};

struct RestorePoint {
  std::string Device;  // the snapshot's device path
  base::Time Created;
};

void to_json(nlohmann::json& j, const Health& h);
void to_json(nlohmann::json& j, const Drive& d);

}  // namespace vol
