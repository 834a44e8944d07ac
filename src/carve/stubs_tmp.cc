// Validators still being written answer "no hit".
#include "carve/validators.h"
#include "carve/mp3.h"
#include "carve/pe.h"

namespace carve {
// Each returns zero or an empty Sized, which match rejects as no hit after it has already set
// hit.Ext from its table row.
int64_t jpeg(reader&, int64_t, Hit&) { return 0; }
int64_t png(reader&, int64_t) { return 0; }
int64_t gif(reader&, int64_t) { return 0; }
int64_t pdf(reader&, int64_t) { return 0; }
Sized zip(reader&, int64_t) { return {}; }
Sized ole(reader&, int64_t) { return {}; }
int64_t sevenZip(reader&, int64_t) { return 0; }
Sized isobmff(reader&, int64_t, base::ByteSpan) { return {}; }
Sized matroska(reader&, int64_t) { return {}; }
}  // namespace carve
