// The file-system probes of the readers this program links, in the order
// they are asked. The drive listing below (vol) gets the same ones through
// UseBootProbes, so a drive is listed as the file system it is opened as.
#pragma once

#include "base/bytes.h"
#include "vol/boot_probe.h"

namespace scan {

// Hands the probes to vol's listing; called at start-up (app::App::New).
void UseBootProbes();

// What the boot sector names, by the same probes (with dev: or a backup;
// see vol::ProbeBoot).
vol::Probed probeBoot(base::ByteSpan boot, vol::ReaderAt* dev = nullptr, int64_t size = 0);

}  // namespace scan
