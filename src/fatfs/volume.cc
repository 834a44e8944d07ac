#include "fatfs/volume.h"

#include "fatfs/walker.h"

namespace fatfs {

Volume::Volume(vol::DevicePtr dev, Geometry g) : dev_(std::move(dev)), geo_(std::move(g)) {
  ClusterSize = geo_.ClusterSize;
}

base::Result<std::unique_ptr<Volume>> Volume::Open(vol::DevicePtr dev, int64_t /*size*/) {
  std::vector<uint8_t> boot(512);
  if (base::Error e = vol::ReadFull(*dev, boot, 0))
    return base::Error::Wrap("the boot sector could not be read", e);
  Geometry g;
  if (IsExFATBoot(boot)) {
    TRY_ASSIGN(g, openExFAT(boot));
  } else {
    if (Kind(boot).empty()) return base::Error("not a FAT volume");
    TRY_ASSIGN(g, openFAT(boot));
  }
  std::unique_ptr<Volume> v(new Volume(std::move(dev), std::move(g)));
  if (v->geo_.kind == "exFAT") {
    TRY(v->exfatBitmap());
  } else {
    TRY(v->fatBitmap());
  }
  return v;
}

base::Error Walker::tick() {
  dirs++;
  if (progress && dirs % 16 == 0) progress(dirs, 0);
  return base::Check(ctx);
}

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn& progress,
                          const found::AddFn& add) {
  Walker w{*this, ctx, progress, add, {}, 0};
  if (geo_.kind == "exFAT") return exfatDir(w, chain(geo_.rootCluster, dirClusters()), "", false, 0);
  if (geo_.kind == "FAT32")
    return fatDir(w, readClusters(chain(geo_.rootCluster, dirClusters())), "", false, 0);
  std::vector<uint8_t> root(size_t(geo_.rootBytes));
  if (root.empty()) return w.tick();  // a root folder without entries
  if (base::Error e = vol::ReadFull(*dev_, root, geo_.rootStart))
    return base::Error::Wrap("the root folder could not be read", e);
  return fatDir(w, std::move(root), "", false, 0);
}

}  // namespace fatfs
