// What the kernel says about block devices under /sys/block: whole devices
// with their partitions, size, sector size, identity, bus, rotational media
// and discard support. Every file may be missing or hold nonsense (odd
// drivers, a device that vanished while we read): a field we cannot read
// stays at its "unknown" value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace linuxplat {

struct SysPart {
  std::string name;  // "sda1"
  std::string dev;   // "8:1"
  int64_t size = 0;  // bytes
};

struct SysDisk {
  std::string name;  // "sda", "nvme0n1", "loop3", "dm-0"
  std::string dev;   // "8:0"
  int64_t size = 0;  // bytes
  int sector = 512;  // logical block size
  bool removable = false;
  std::optional<bool> rotational;
  bool discard = false;  // the device accepts discard (TRIM)
  std::string model;     // vendor and product, see ModelOf
  std::string bus;       // "SATA", "NVMe", "USB", ... or empty
  std::vector<SysPart> parts;
  std::vector<std::string> slaves;  // devices under a dm or md device
};

class Sysfs {
 public:
  explicit Sysfs(std::string root = "/sys") : root_(std::move(root)) {}

  // Whole block devices in natural name order (sda < sdaa < sdb, loop2 <
  // loop10), RAM disks, optical and floppy drives left out. At most 256 devices, 128 partitions each.
  std::vector<SysDisk> Disks() const;

  // A small file's first line without surrounding white space; empty when
  // it cannot be read.
  std::string Read(const std::string& rel) const;

 private:
  SysDisk disk(const std::string& name) const;
  std::string root_;
};

// The model text from the vendor and product texts: the product, with the
// vendor in front unless the product already begins with it (ignoring
// case); runs of white space become one blank. Placeholder vendors ("ATA"
// from the SCSI translation layer, hex ids such as "0x1af4") are dropped.
std::string ModelOf(std::string vendor, std::string product);

// The bus name for a device's resolved sysfs path ("/devices/pci.../usb2/...").
// mmcType is the card type the MMC layer reports ("SD" or "MMC").
std::string BusOf(const std::string& devicePath, const std::string& name, const std::string& mmcType);

// Natural order of kernel names: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

// Parses a whole non-negative decimal number; none for anything else.
std::optional<int64_t> ParseCount(const std::string& s);

}  // namespace linuxplat
