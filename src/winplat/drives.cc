// Drive enumeration: the lettered fixed and removable volumes, then the
// physical disks, with the links between them; opening a chosen drive.
#include <windows.h>

#include <chrono>
#include <map>

#include "base/wintext.h"
#include "winplat/device.h"
#include "winplat/platform.h"

namespace winplat {

namespace {

// Physical drives 0 to 31 are probed.
constexpr int kMaxDisks = 32;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// When SystemDrive is unset or too long for the buffer, "C:" is used. Upper-casing lets it match
// the "X:" letters built in Drives.
std::string systemDrive() {
  wchar_t buf[64];
  DWORD n = GetEnvironmentVariableW(L"SystemDrive", buf, 64);
  std::string s = n > 0 && n < 64 ? upper(base::Narrow(std::wstring_view(buf, n))) : "";
  return s.empty() ? "C:" : s;
}

// Removable and size are not copied, because each caller decides them for its own kind of entry.
void applyFacts(vol::Drive& d, const Platform::diskFacts& f) {
  d.Model = f.model;
  d.Bus = f.bus;
  d.Media = f.media;
  d.Trim = f.trim;
  d.Failing = f.failing;
  d.HealthInfo = f.health;
}

}  // namespace

// Lower case makes the result compare equal with VolumeOfFinalPath and the Where lookup.
std::string volumeGUID(const std::string& mount) {
  wchar_t buf[64];
  if (!GetVolumeNameForVolumeMountPointW(base::Wide(mount).c_str(), buf, 64)) return "";
  std::string s = base::Narrow(buf);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::optional<Platform::diskFacts> Platform::diskInfo(int n) {
  // The disk is opened for reading, not as a query, so that Size is filled. A failed open gives no
  // facts, and Drives then omits the disk.
  auto dev = Device::Open("\\\\.\\PhysicalDrive" + std::to_string(n));
  if (!dev) return std::nullopt;
  diskFacts f;
  Identity id = (*dev)->identity();
  f.model = id.model;
  f.bus = id.bus;
  f.removable = id.removable;
  f.size = (*dev)->Size();
  bool predict = (*dev)->predictFailure();
  // A seek penalty means a spinning disk. No answer leaves the media empty, and then TRIM stays
  // false.
  if (std::optional<bool> hdd = (*dev)->seekPenalty()) f.media = *hdd ? "HDD" : "SSD";
  f.trim = f.media == "SSD" && (*dev)->trimEnabled();
  // SD and MMC answers about seek penalty and TRIM are dropped.
  if (f.bus == "SD" || f.bus == "MMC") {
    f.media.clear();
    f.trim = false;
  }
  f.health = diskHealth(n, **dev, f.bus, f.media, predict);
  f.failing = predict || (f.health && f.health->Status == "bad");
  (void)(*dev)->Close();
  return f;
}

base::Result<std::vector<vol::Drive>> Platform::Drives(base::Context ctx) {
  const std::string sys = systemDrive();
  std::map<int, std::optional<diskFacts>> known;
  std::map<int, std::vector<std::string>> letters;
  // Facts are cached per disk number, failures included, so each disk is opened at most once per
  // listing even when several volumes sit on it. std::map references stay valid across later
  // inserts.
  auto facts = [&](int n) -> const std::optional<diskFacts>& {
    auto it = known.find(n);
    if (it == known.end()) it = known.emplace(n, diskInfo(n)).first;
    return it->second;
  };
  std::vector<vol::Drive> out;

  DWORD mask = GetLogicalDrives();
  // Bit i of the mask is drive letter 'A' + i.
  for (int i = 0; i < 26; i++) {
    if (!(mask & (1u << i))) continue;
    const std::string letter = std::string(1, char('A' + i)) + ":";
    const std::string root = letter + "\\";
    UINT type = GetDriveTypeW(base::Wide(root).c_str());
    // Network, optical and RAM drives are left out.
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    vol::Drive d;
    d.Kind = "volume";
    d.ID = "vol:" + letter;
    d.Letter = letter;
    d.Path = "\\\\.\\" + letter;
    d.System = letter == sys;
    wchar_t label[256] = L"", fsName[64] = L"";
    if (GetVolumeInformationW(base::Wide(root).c_str(), label, 256, nullptr, nullptr, nullptr, fsName, 64)) {
      d.Label = base::Narrow(label);
      d.FS = base::Narrow(fsName);
      ULARGE_INTEGER avail, total, totalFree;
      if (GetDiskFreeSpaceExW(base::Wide(root).c_str(), &avail, &total, &totalFree)) {
        d.Size = int64_t(total.QuadPart);
        // Used is the total less all free space, not less the caller's available quota.
        d.Used = int64_t(total.QuadPart - totalFree.QuadPart);
      }
    } else if (type == DRIVE_REMOVABLE) {
      // With no readable file system, a removable drive is opened raw, and a size of 0 means there
      // is no medium.
      auto dev = Device::Open(d.Path);
      int64_t size = dev ? (*dev)->Size() : 0;
      if (dev) (void)(*dev)->Close();
      if (size == 0) continue;  // an empty card reader
      d.FS = "RAW";
      d.Note = "Windows cannot read this drive (formatted, damaged or RAW). A deep scan searches it by content.";
    } else {
      d.FS = "RAW";
      d.Note = "Windows cannot read this drive (locked by BitLocker, damaged or RAW).";
    }
    d.GUID = volumeGUID(root);
    // Extents come from a no-access query handle. Disk is the first extent's disk, and Disks lists
    // each disk once, in answer order.
    if (auto q = Device::Open(d.Path, true)) {
      if (auto ext = (*q)->extents(); ext && !ext->empty()) {
        d.Disk = (*ext)[0].disk;
        for (const Extent& e : *ext)
          if (std::find(d.Disks.begin(), d.Disks.end(), e.disk) == d.Disks.end()) d.Disks.push_back(e.disk);
        // An extent length gives the size only for a volume on a single extent.
        if (d.Size == 0 && ext->size() == 1) d.Size = (*ext)[0].length;
      }
      (void)(*q)->Close();
    }
    if (d.Disk >= 0) {
      const std::optional<diskFacts>& f = facts(d.Disk);
      bool diskRemovable = false;
      if (f) {
        applyFacts(d, *f);
        diskRemovable = f->removable;
      }
      d.Removable = type == DRIVE_REMOVABLE || diskRemovable;
      // Each disk remembers its letters so that the disk entries below can list them.
      for (int n : d.Disks) letters[n].push_back(letter);
    } else {
      d.Removable = type == DRIVE_REMOVABLE;
    }
    out.push_back(std::move(d));
  }

  // Volumes come first so that letters is complete here. Disks of size 0 are skipped, and
  // cancellation stops the loop early.
  for (int n = 0; n < kMaxDisks && !base::Done(ctx); n++) {
    const std::optional<diskFacts>& f = facts(n);
    if (!f || f->size == 0) continue;
    vol::Drive d;
    d.Kind = "disk";
    d.ID = "disk:" + std::to_string(n);
    d.Disk = n;
    d.Size = f->size;
    applyFacts(d, *f);
    d.Removable = f->removable;
    d.Path = "\\\\.\\PhysicalDrive" + std::to_string(n);
    if (auto it = letters.find(n); it != letters.end()) {
      for (const std::string& l : it->second) {
        if (!d.Volumes.empty()) d.Volumes += " ";
        d.Volumes += l;
        // A disk holding the system letter is marked as the system disk.
        if (l == sys) d.System = true;
      }
    }
    if (d.Model.empty()) d.Model = "Disk " + std::to_string(n);
    out.push_back(std::move(d));
  }

  for (vol::Drive& d : images_.List()) out.push_back(std::move(d));
  // The stored list serves Where and DefaultTarget.
  std::lock_guard lock(mu_);
  drives_ = out;
  return out;
}

void Platform::flushVolume(const vol::Drive& d) {
  // Only lettered volumes are flushed. A failure is logged, and opening goes ahead.
  if (d.Kind != "volume") return;
  auto start = std::chrono::steady_clock::now();
  // The one handle with write access: FlushFileBuffers needs it on a volume.
  HANDLE h = CreateFileW(base::Wide(d.Path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    logf("flush %s: %v", d.Path, base::SystemMessage(GetLastError()));
    return;
  }
  if (!FlushFileBuffers(h)) {
    logf("flush %s: %v", d.Path, base::SystemMessage(GetLastError()));
  } else {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    logf("Pending writes of %s flushed in %s", d.Letter, base::DurationText(took));
  }
  CloseHandle(h);
}

base::Result<vol::DevicePtr> Platform::Open(const vol::Drive& d) {
  if (images_.Has(d.ID)) return images_.Open(d);
  // Pending writes are flushed before the raw handle reads the volume, so the read sees them on
  // the disk.
  flushVolume(d);
  auto dev = Device::Open(d.Path);
  if (!dev) return base::Error::Wrap("the drive could not be opened for reading", dev.error());
  // A size of 0 is refused, since reads would have no bounds.
  if ((*dev)->Size() == 0) {
    (void)(*dev)->Close();
    return base::Error("the drive did not report its size (is a card in the reader?)");
  }
  return vol::DevicePtr(*dev);
}

}  // namespace winplat
