/*
 * Reads block-device facts from a sysfs tree whose root can be changed. Disks lists the block
 * folder in natural order, skips memory, optical and floppy devices, and builds each SysDisk
 * through disk. disk reads small attribute files, the resolved device path (for the bus) and the
 * partition and slave subfolders. ParseCount, ModelOf, BusOf and NaturalLess are pure string
 * helpers. A file that is missing or malformed leaves its field at the default.
 */
#include "linuxplat/sysfs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace linuxplat {

namespace fs = std::filesystem;

namespace {

// These limits bound the work on a strange or very large tree.
constexpr size_t kMaxDisks = 256;
constexpr size_t kMaxParts = 128;
constexpr size_t kMaxSlaves = 64;

std::string trim(std::string s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

bool contains(const std::string& s, const char* p) { return s.find(p) != std::string::npos; }

// Directory entries of a folder, sorted naturally, at most cap of them.
std::vector<std::string> entries(const fs::path& dir, size_t cap) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // Up to four times cap names are collected and then sorted. Callers skip some of them, such as a
  // disk's attribute files beside its partitions, before cutting to cap.
  for (; !ec && it != end && out.size() < cap * 4; it.increment(ec)) out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end(), NaturalLess);
  return out;
}

}  // namespace

std::optional<int64_t> ParseCount(const std::string& s) {
  std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // After trimming, only the whole text may be digits. "12 " gives 12, while "12k", "-1" and
  // values past int64 give none.
  if (ec != std::errc() || p != t.data() + t.size() || v < 0) return std::nullopt;
  return v;
}

// Digit runs compare by value once leading zeros are dropped: the longer run is larger, and runs
// of equal length compare as text. For loop2 against loop10, "2" is shorter than "10", so loop2
// comes first. Runs such as "01" and "1" tie, and the comparison goes on.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) i2++;
      while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) j2++;
      std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = i2;
      j = j2;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    i++;
    j++;
  }
  // When one name's rest is a prefix of the other's, the one with fewer characters left comes
  // first; equal leftovers answer false.
  return a.size() - i < b.size() - j;
}

std::string ModelOf(std::string vendor, std::string product) {
  vendor = trim(vendor);
  product = trim(product);
  // "ATA" and "0x..." vendors are placeholders, so the model falls back to the product alone.
  if (lower(vendor) == "ata" || startsWith(lower(vendor), "0x")) vendor.clear();
  std::string model = product;
  // For vendor "WDC" and product "WDC  WD10EZEX", the product already begins with the vendor and
  // stays alone. The loop below then makes it "WDC WD10EZEX".
  if (!vendor.empty() && !startsWith(lower(product), lower(vendor))) model = vendor + " " + product;
  std::string out;
  bool blank = false;
  // A blank is written only before a later non-blank and never first, so leading and trailing
  // white space disappears.
  for (char c : model) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Order matters: a USB or iSCSI device's path also holds "/host", so those tests come before the
// generic SCSI case.
std::string BusOf(const std::string& path, const std::string& name, const std::string& mmcType) {
  if (contains(path, "/usb")) return "USB";
  if (contains(path, "/nvme") || startsWith(name, "nvme")) return "NVMe";
  if (contains(path, "/mmc") || startsWith(name, "mmcblk")) return mmcType == "MMC" ? "MMC" : "SD";
  if (contains(path, "/firewire")) return "1394";
  if (contains(path, "/ata")) return "SATA";
  if (contains(path, "/end_device-")) return "SAS";
  if (contains(path, "/session")) return "iSCSI";
  if (contains(path, "/virtio") || contains(path, "/devices/virtual/") || contains(path, "/xen")) return "Virtual";
  if (contains(path, "/host")) return "SCSI";
  return "";
}

std::string Sysfs::Read(const std::string& rel) const {
  std::ifstream f(fs::path(root_) / rel);
  if (!f) return "";
  std::string line;
  std::getline(f, line);
  // Only the first 4096 characters of a line are kept.
  if (line.size() > 4096) line.resize(4096);
  return trim(line);
}

SysDisk Sysfs::disk(const std::string& name) const {
  SysDisk d;
  d.name = name;
  const std::string b = "block/" + name + "/";
  d.dev = Read(b + "dev");
  // The size file counts 512-byte units whatever the sector size.
  if (auto n = ParseCount(Read(b + "size")); n && *n <= INT64_MAX / 512) d.size = *n * 512;
  // A logical block size outside 512 to 65536 keeps the 512 default.
  if (auto n = ParseCount(Read(b + "queue/logical_block_size")); n && *n >= 512 && *n <= 65536) d.sector = int(*n);
  d.removable = Read(b + "removable") == "1";
  std::string rot = Read(b + "queue/rotational");
  // Any text other than "1" or "0" leaves rotational unknown.
  if (rot == "1") d.rotational = true;
  if (rot == "0") d.rotational = false;
  if (auto n = ParseCount(Read(b + "queue/discard_max_bytes")); n && *n > 0) d.discard = true;

  std::string product = Read(b + "device/model");
  if (product.empty()) product = Read(b + "device/name");  // MMC cards
  d.model = ModelOf(Read(b + "device/vendor"), product);

  std::error_code ec;
  // The block entry is a symlink, and resolving it gives the device path that BusOf inspects. The
  // root prefix is removed so that a test root yields the same paths as /sys.
  fs::path real = fs::canonical(fs::path(root_) / "block" / name, ec);
  std::string devPath = ec ? "" : real.string();
  if (!ec && startsWith(devPath, root_)) devPath = devPath.substr(root_.size());
  d.bus = BusOf(devPath, name, Read(b + "device/type"));

  for (const std::string& e : entries(fs::path(root_) / "block" / name, kMaxParts)) {
    if (d.parts.size() >= kMaxParts) break;
    // A partition is a subfolder named after the disk that holds a "partition" file. Other
    // entries, such as queue, are skipped.
    if (!startsWith(e, name) || !fs::exists(fs::path(root_) / "block" / name / e / "partition", ec)) continue;
    SysPart p;
    p.name = e;
    p.dev = Read(b + e + "/dev");
    if (auto n = ParseCount(Read(b + e + "/size")); n && *n <= INT64_MAX / 512) p.size = *n * 512;
    d.parts.push_back(std::move(p));
  }
  for (const std::string& s : entries(fs::path(root_) / "block" / name / "slaves", kMaxSlaves)) {
    if (d.slaves.size() >= kMaxSlaves) break;
    d.slaves.push_back(s);
  }
  return d;
}

std::vector<SysDisk> Sysfs::Disks() const {
  std::vector<SysDisk> out;
  for (const std::string& name : entries(fs::path(root_) / "block", kMaxDisks)) {
    if (out.size() >= kMaxDisks) break;
    // Hidden names, those starting with ".", are skipped.
    if (name.empty() || name[0] == '.') continue;
    // Memory-backed devices hold nothing to recover; optical and floppy
    // drives are not scan sources (and probing an empty one stalls).
    if (startsWith(name, "ram") || startsWith(name, "zram") || startsWith(name, "sr") || startsWith(name, "fd"))
      continue;
    out.push_back(disk(name));
  }
  return out;
}

}  // namespace linuxplat
