// The file-system readers the pipeline opens, behind one small face: the
// walk, the file system's name, its allocation map and the figures the log
// shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "found/filesystem.h"
#include "vol/bitmap.h"
#include "vol/boot_probe.h"
#include "vol/device.h"

namespace scan {

struct Reader {
  std::shared_ptr<found::FileSystem> fs;
  vol::FsKind kind = vol::FsKind::None;
  std::shared_ptr<const vol::Bitmap> bm;  // keeps the reader alive with it
  int64_t clusterSize = 0;
  int64_t clusters = 0;
  int64_t records = 0;  // MFT records (NTFS)
};

struct ReaderMode {
  bool all = false;     // list live files too, not only deleted ones
  bool noData = false;  // skip data locations (files read through the host)
};

base::Result<Reader> openNTFS(vol::DevicePtr dev, int64_t size, ReaderMode mode = {});
base::Result<Reader> openFAT(vol::DevicePtr dev, int64_t size, ReaderMode mode = {});
base::Result<Reader> openExt(vol::DevicePtr dev, int64_t size, ReaderMode mode = {});
// The reader of the file system the probes named.
base::Result<Reader> openKind(vol::FsKind kind, vol::DevicePtr dev, int64_t size, ReaderMode mode = {});

}  // namespace scan
