#include "ntfs/scan_passes.h"
#include "ntfs/volume.h"

namespace ntfs {

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn& progress,
                          const found::AddFn& add) {
  ScanTables t;
  TRY(readMft(*this, ctx, progress, t));
  t.buildOverrides();
  buildFiles(*this, t, add);
  return {};
}

}  // namespace ntfs
