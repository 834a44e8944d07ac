#include "ntfs/volume.h"

namespace ntfs {

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn&, const found::AddFn&) {
  return base::Check(ctx);
}

}  // namespace ntfs
