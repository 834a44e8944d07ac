#include "scan/readers.h"

#include "extfs/volume.h"
#include "fatfs/volume.h"
#include "ntfs/volume.h"

namespace scan {

namespace {

// The reader as a shared object, its bitmap sharing its lifetime.
template <class V>
Reader wrap(std::unique_ptr<V> v, vol::FsKind kind) {
  std::shared_ptr<V> sv(std::move(v));
  Reader r;
  r.kind = kind;
  r.bm = std::shared_ptr<const vol::Bitmap>(sv, &sv->Bitmap);
  r.clusterSize = sv->ClusterSize;
  r.fs = std::move(sv);
  return r;
}

// A reader whose map covers the whole volume and names its own kind.
template <class V>
base::Result<Reader> openMapped(vol::DevicePtr dev, int64_t size, ReaderMode mode) {
  auto v = V::Open(std::move(dev), size);
  if (!v) return v.error();
  (*v)->Live = mode.all;
  vol::FsKind kind = (*v)->FS();
  int64_t clusters = (*v)->Bitmap.Clusters;
  Reader r = wrap(std::move(*v), kind);
  r.clusters = clusters;
  return r;
}

}  // namespace

base::Result<Reader> openNTFS(vol::DevicePtr dev, int64_t size, ReaderMode mode) {
  auto v = ntfs::Volume::Open(std::move(dev), size);
  if (!v) return v.error();
  (*v)->Live = mode.all;
  (*v)->NoData = mode.noData;
  int64_t clusters = (*v)->TotalClusters, records = (*v)->Records();
  bool whole = (*v)->BitmapWhole();
  Reader r = wrap(std::move(*v), vol::FsKind::NTFS);
  // A map that cannot tell about every cluster leaves the deep scan to
  // search the whole volume.
  if (!whole) r.bm = nullptr;
  r.clusters = clusters;
  r.records = records;
  return r;
}

base::Result<Reader> openFAT(vol::DevicePtr dev, int64_t size, ReaderMode mode) {
  return openMapped<fatfs::Volume>(std::move(dev), size, mode);
}

base::Result<Reader> openExt(vol::DevicePtr dev, int64_t size, ReaderMode mode) {
  return openMapped<extfs::Volume>(std::move(dev), size, mode);
}

base::Result<Reader> openKind(vol::FsKind kind, vol::DevicePtr dev, int64_t size, ReaderMode mode) {
  if (kind == vol::FsKind::NTFS) return openNTFS(std::move(dev), size, mode);
  if (vol::IsExt(kind)) return openExt(std::move(dev), size, mode);
  return openFAT(std::move(dev), size, mode);
}

}  // namespace scan
