// ZIP archives: the names of their first entries (nothing is decompressed).
#include "base/format.h"
#include "preview/handlers.h"
#include "preview/zip_reader.h"

namespace preview {

// Lists up to 30 entry names, one per line, followed by a count of the rest, while the message
// gives the full count.
Preview archive(vol::ReaderAt& r, int64_t size) {
  base::Result<ZipReader> z = ZipReader::Open(r, size);
  if (!z)
    return info("damaged",
                "The archive is damaged: its table of contents is missing or was overwritten.");
  constexpr int64_t kShown = 30;
  // A negative Count is treated as zero, so the message then reports 0 files.
  int64_t count = std::max<int64_t>(z->Count(), 0);
  Preview p;
  for (int64_t i = 0; i < count && i < kShown; i++) p.Text += z->Name(i) + "\n";
  if (count > kShown) p.Text += base::Sprintf("\u2026 and %d more\n", count - kShown);
  p.Type = "text";
  p.Status = "ok";
  p.Message = base::Sprintf("ZIP archive with %d file(s). Shown: the names inside.", count);
  return p;
}

}  // namespace preview
