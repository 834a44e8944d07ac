// Drives and Open: the drive list from sysfs, the mount table, libblkid and
// statvfs, then the image drives.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <chrono>
#include <set>

#include "linuxplat/device.h"
#include "linuxplat/platform.h"
#include "linuxplat/probe.h"

namespace linuxplat {

namespace {

// Partitions smaller than this hold no file system (extended-partition
// links are 1 KiB).
constexpr int64_t kMinVolume = 64 * 1024;
// Limits how deep under follows slave links, so a loop of links cannot recurse without end.
constexpr int kMaxSlaveDepth = 8;

// Which note a RAW volume gets depends on whether its disk is removable.
constexpr const char* kNoteRemovable =
    "Linux cannot read this drive (formatted, damaged or RAW). A deep scan searches it by content.";
constexpr const char* kNoteFixed = "Linux cannot read this drive (locked by BitLocker, damaged or RAW).";

// A device that holds no file system of its own use: swap, RAID and LVM
// members are reached through the devices built on them.
bool memberOnly(const Probe& p) { return p.usage == "other" || p.usage == "raid"; }

}  // namespace

// images_ is built from opt_.images, not opt, because opt has already been moved into opt_.
Platform::Platform(Options opt) : opt_(std::move(opt)), images_(opt_.images) {
  if (!opt_.queries) opt_.queries = std::make_shared<KernelQueries>();
}

// Gives each device name a stable number: the first name asked for gets nextNumber_, and later
// calls with the same name return that number. The lock lets several threads share the map.
int Platform::diskNumber(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = numbers_.find(name);
  if (it != numbers_.end()) return it->second;
  int n = nextNumber_++;
  numbers_[name] = n;
  return n;
}

Platform::diskFacts Platform::diskInfo(const SysDisk& d) {
  diskFacts f;
  f.model = d.model;
  f.bus = d.bus;
  f.removable = d.removable;
  f.size = d.size;
  // When sysfs does not report rotation, media stays empty.
  if (d.rotational) f.media = *d.rotational ? "HDD" : "SSD";
  f.trim = f.media == "SSD" && d.discard;
  // SD and MMC cards report no media type and no TRIM, whatever sysfs says.
  if (f.bus == "SD" || f.bus == "MMC") {
    f.media.clear();
    f.trim = false;
  }
  std::string path = opt_.devRoot + "/" + d.name;
  // The short-circuit skips the SMART status query on buses that cannot answer it, and predict
  // feeds diskHealth as well as failing.
  bool predict = predictsOn(f.bus) && opt_.queries->PredictFailure(path);
  f.health = diskHealth(*opt_.queries, path, f.bus, f.media, predict);
  f.failing = predict || (f.health && f.health->Status == "bad");
  return f;
}

base::Result<std::vector<vol::Drive>> Platform::Drives(base::Context ctx) {
  Sysfs sys(opt_.sysRoot);
  std::vector<SysDisk> all = sys.Disks();
  std::vector<Mount> mounts = ReadMountinfo(opt_.mountinfo);
  std::map<std::string, const SysDisk*> byName;
  // byName points into all, so all must not change while under and the loops below run.
  for (const SysDisk& d : all) byName[d.name] = &d;

  // The physical disks under a device: itself, or what its slaves (whole
  // devices or partitions) stand on.
  std::function<void(const std::string&, int, std::vector<int>&)> under = [&](const std::string& name, int depth,
                                                                              std::vector<int>& out) {
    if (depth > kMaxSlaveDepth) return;
    auto it = byName.find(name);
    // A name that is not a disk is looked up as a partition, and the search climbs to the disk
    // that holds it. For example, dm-0 with slaves sda2 and sdb2 leads to sda and sdb, and so to
    // their two numbers.
    if (it == byName.end()) {
      for (const SysDisk& d : all)
        for (const SysPart& p : d.parts)
          if (p.name == name) under(d.name, depth + 1, out);
      return;
    }
    const SysDisk& d = *it->second;
    // A disk with no slaves is physical; its number is added once even when several paths reach
    // it.
    if (d.slaves.empty()) {
      int n = diskNumber(d.name);
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
      return;
    }
    for (const std::string& s : d.slaves) under(s, depth + 1, out);
  };

  std::map<int, diskFacts> known;
  std::map<int, const SysDisk*> physical;
  // Only physical disks with a size get a disk entry. Numbering them here, in sysfs order, fixes
  // the numbers before the volume loop asks for any.
  for (const SysDisk& d : all)
    if (d.slaves.empty() && d.size > 0) physical[diskNumber(d.name)] = &d;
  // Computes diskInfo, with its drive queries, at most once per disk and caches it in known.
  // Returns null for a number that under gave but that is no sized physical disk.
  auto facts = [&](int n) -> const diskFacts* {
    auto it = known.find(n);
    if (it != known.end()) return &it->second;
    auto p = physical.find(n);
    if (p == physical.end()) return nullptr;
    return &(known[n] = diskInfo(*p->second));
  };

  std::vector<vol::Drive> volumes;
  std::map<int, std::vector<std::string>> volumesOf;
  std::set<int> systemDisks;
  for (const SysDisk& d : all) {
    if (base::Done(ctx)) break;
    if (d.size <= 0) continue;
    struct cand {
      std::string name, dev;
      int64_t size;
      bool whole;
    };
    std::vector<cand> cands;
    // A disk without partitions is itself the only candidate; partitions under 64 KiB are skipped.
    if (d.parts.empty()) cands.push_back({d.name, d.dev, d.size, true});
    for (const SysPart& p : d.parts)
      if (p.size >= kMinVolume) cands.push_back({p.name, p.dev, p.size, false});

    std::vector<int> disks;
    // Every candidate of this disk shares the same list of physical disks.
    under(d.name, 0, disks);
    for (const cand& c : cands) {
      vol::Drive v;
      v.Kind = "volume";
      v.ID = "vol:" + c.name;
      v.Path = opt_.devRoot + "/" + c.name;
      v.GUID = c.dev;
      v.Size = c.size;
      const Mount* m = MountOf(mounts, c.dev, v.Path);
      Probe pr = ProbeDevice(v.Path);
      // The probe's type wins. Otherwise the mount's type is used, except fuseblk, which does not
      // name the real file system. Raid and other members are skipped, and so are unmounted whole
      // disks with nothing found on them unless they are encrypted. Partitions that are still
      // unknown carry on as RAW.
      if (pr.usage == "filesystem") {
        v.FS = FsName(pr.type, pr.version);
        v.Label = pr.label;
      } else if (m && m->fsType != "fuseblk") {
        v.FS = FsName(m->fsType, "");
      } else if (memberOnly(pr) || (c.whole && pr.usage != "crypto" && !m)) {
        continue;  // a member of something else, or a whole disk without a file system
      }
      if (v.FS.empty() || v.FS == "RAW") {
        v.FS = "RAW";
        v.Note = d.removable ? kNoteRemovable : kNoteFixed;
      }
      if (m) {
        v.Letter = m->mountPoint;
        v.System = m->mountPoint == "/";
        struct statvfs st {};
        // For a mounted, readable file system the sizes come from statvfs. For example, 1000
        // blocks with 400 free at 4096 bytes give a Size of 4,096,000 and a Used of 2,457,600.
        if (v.FS != "RAW" && statvfs(m->mountPoint.c_str(), &st) == 0 && st.f_blocks > 0) {
          v.Size = int64_t(st.f_blocks) * int64_t(st.f_frsize);
          v.Used = int64_t(st.f_blocks - st.f_bfree) * int64_t(st.f_frsize);
        }
      }
      v.Disks = disks;
      if (!disks.empty()) {
        // The first physical disk supplies the model, bus and health shown for the volume.
        v.Disk = disks.front();
        if (const diskFacts* f = facts(v.Disk)) {
          v.Model = f->model;
          v.Bus = f->bus;
          v.Media = f->media;
          v.Trim = f->trim;
          v.Removable = f->removable;
          v.Failing = f->failing;
          v.HealthInfo = f->health;
        }
      }
      // The volume is also removable when the disk it was listed under is removable.
      v.Removable = v.Removable || d.removable;
      for (int n : disks) {
        // Each disk lists its volumes by mount point, or by device name when unmounted.
        volumesOf[n].push_back(v.Letter.empty() ? c.name : v.Letter);
        if (v.System) systemDisks.insert(n);
      }
      volumes.push_back(std::move(v));
    }
  }

  // Volumes come first, then disks in number order (the map is sorted), then images.
  std::vector<vol::Drive> list = std::move(volumes);
  for (auto& [n, d] : physical) {
    if (base::Done(ctx)) break;
    const diskFacts* f = facts(n);
    vol::Drive k;
    k.Kind = "disk";
    k.ID = base::Sprintf("disk:%d", n);
    k.Disk = n;
    k.Path = opt_.devRoot + "/" + d->name;
    k.Size = f->size;
    k.Model = f->model.empty() ? base::Sprintf("Disk %d", n) : f->model;
    k.Bus = f->bus;
    k.Media = f->media;
    k.Trim = f->trim;
    k.Removable = f->removable;
    k.Failing = f->failing;
    k.HealthInfo = f->health;
    k.System = systemDisks.count(n) > 0;
    std::string joined;
    for (const std::string& s : volumesOf[n]) joined += (joined.empty() ? "" : " ") + s;
    k.Volumes = joined;
    list.push_back(std::move(k));
  }
  for (vol::Drive& img : images_.List()) list.push_back(std::move(img));

  // The list is kept under mu_ for Where and DefaultTarget, which read drives_.
  std::lock_guard<std::mutex> lock(mu_);
  drives_ = list;
  return list;
}

// syncfs on the mount point writes the file system's pending changes to the device before it is
// read raw. Only mounted volumes qualify, and failures are logged, not returned.
void Platform::flushVolume(const vol::Drive& d) {
  if (d.Kind != "volume" || d.Letter.empty()) return;
  auto start = std::chrono::steady_clock::now();
  int fd = ::open(d.Letter.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    logf("flush %s: %v", d.Letter, base::Error(std::strerror(errno)));
    return;
  }
  if (syncfs(fd) != 0) {
    logf("flush %s: %v", d.Letter, base::Error(std::strerror(errno)));
  } else {
    auto took = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    logf("Pending writes of %s flushed in %s", d.Letter, base::DurationText(took));
  }
  ::close(fd);
}

base::Result<vol::DevicePtr> Platform::Open(const vol::Drive& d) {
  // Image drives are opened by images_ and are not flushed.
  if (images_.Has(d.ID)) return images_.Open(d);
  flushVolume(d);
  base::Result<std::shared_ptr<Device>> dev =
      d.Path.empty() ? base::Result<std::shared_ptr<Device>>(base::Error("open: the drive has no device path"))
                     : Device::Open(d.Path);
  if (!dev) return base::Error::Wrap("the drive could not be opened for reading", dev.error());
  // A device that reports no size is closed again and refused.
  if ((*dev)->Size() <= 0) {
    (void)(*dev)->Close();
    return base::Error("the drive did not report its size (is a card in the reader?)");
  }
  return vol::DevicePtr(*dev);
}

}  // namespace linuxplat
