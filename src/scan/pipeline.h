// The scan task's pipeline: the steps that run on the scan's own task.
#pragma once

#include "base/context.h"
#include "base/result.h"
#include "scan/scan.h"

namespace scan {

// The body of the scan task: the whole-disk scan for a disk, else the
// volume pipeline.
base::Status run(Scan& s);

}  // namespace scan
