// A made-up /sys tree for drives that real hardware here cannot provide
// (NVMe, SATA SSDs, SD cards, odd answers). Each disk's folder lives under
// devices/ at a path that names its bus, with block/NAME linking to it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/tools.h"

namespace lptest {

namespace fs = std::filesystem;

struct FakePart {
  std::string name;
  int64_t sectors;
  std::string dev;
};

struct FakeDisk {
  std::string name{};
  std::string busPath{};  // folder under devices/, e.g. "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0"
  std::string dev{};    // "8:0"
  std::string size{};     // the size file's text (512-byte units)
  std::string rotational = "0";
  std::string discardMax = "0";
  std::string removable = "0";
  std::string vendor{}, model{}, mmcType{};
  std::vector<FakePart> parts{};
  std::vector<std::string> slaves{};
  std::string sector = "512";
};

inline void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back('\n');
  fixtures::WriteFile(p.string(), b);
}

inline void AddDisk(const fs::path& root, const FakeDisk& d) {
  fs::path dir = root / "devices" / d.busPath / "block" / d.name;
  fs::create_directories(dir);
  put(dir / "dev", d.dev);
  put(dir / "size", d.size);
  put(dir / "removable", d.removable);
  put(dir / "queue" / "rotational", d.rotational);
  put(dir / "queue" / "discard_max_bytes", d.discardMax);
  put(dir / "queue" / "logical_block_size", d.sector);
  if (!d.vendor.empty()) put(dir / "device" / "vendor", d.vendor);
  if (!d.model.empty()) put(dir / "device" / "model", d.model);
  if (!d.mmcType.empty()) put(dir / "device" / "type", d.mmcType);
  for (const FakePart& p : d.parts) {
    put(dir / p.name / "partition", "1");
    put(dir / p.name / "size", std::to_string(p.sectors));
    put(dir / p.name / "dev", p.dev);
  }
  for (const std::string& s : d.slaves) fs::create_directories(dir / "slaves" / s);
  fs::create_directories(root / "block");
  fs::create_symlink(fs::relative(dir, root / "block"), root / "block" / d.name);
}

inline void RemoveDisk(const fs::path& root, const std::string& name) { fs::remove(root / "block" / name); }

}  // namespace lptest
