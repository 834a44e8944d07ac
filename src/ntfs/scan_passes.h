// The two passes of the NTFS file scan. Internal to the package.
#pragma once

#include "base/context.h"
#include "base/result.h"
#include "found/filesystem.h"
#include "ntfs/scan_tables.h"
#include "ntfs/volume.h"

namespace ntfs {

// Pass 1: reads the whole MFT in 4 MiB chunks and fills the tables.
// Returns the context's error when it is cancelled between chunks.
base::Status readMft(Volume& v, base::Context ctx, const found::ProgressFn& progress,
                     ScanTables& t);

// Pass 2: turns the candidates into finished found files, in record order.
void buildFiles(const Volume& v, ScanTables& t, const found::AddFn& add);

}  // namespace ntfs
