#include "scan/readers.h"

namespace scan {

// Until the readers are wired in, nothing is recognised.
std::string fatKind(base::ByteSpan) { return {}; }
base::Result<Reader> openNTFS(vol::DevicePtr, int64_t, ReaderMode) {
  return base::Error("no NTFS reader");
}
base::Result<Reader> openFAT(vol::DevicePtr, int64_t, ReaderMode) {
  return base::Error("no FAT reader");
}

}  // namespace scan
