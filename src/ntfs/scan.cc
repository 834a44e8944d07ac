/*
 * Runs pass 1 (readMft), builds the Recycle Bin overrides, then pass 2 (buildFiles); expected_
 * holds the candidate count only during pass 2.
 */
#include "ntfs/scan_passes.h"
#include "ntfs/volume.h"

namespace ntfs {

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn& progress,
                          const found::AddFn& add) {
  ScanTables t;
  expected_ = 0;
  TRY(readMft(*this, ctx, progress, t));
  t.buildOverrides();
  expected_ = t.cands.size();
  buildFiles(*this, t, add);
  expected_ = 0;
  return {};
}

}  // namespace ntfs
