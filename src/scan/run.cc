/*
 * Marks the quick phase as ended and returns base::Check of the scan's context.
 */
#include "scan/pipeline.h"

namespace scan {

base::Status run(Scan& s) {
  s.setProg([](Progress& p) { p.QuickEnd = true; });
  return base::Check(s.context());
}

}  // namespace scan
