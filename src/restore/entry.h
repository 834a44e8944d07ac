// What the DFXML and CSV reports record of one handled file: the found file,
// where its bytes were read from, and how its copy came out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "found/file.h"

namespace restore {

struct Entry {
  const found::File& file;
  std::string status;   // "ok", "damaged" or "failed"
  std::string saved;    // the written file relative to the target, "/"-joined; empty when failed
  std::string remark;   // the damage remark or the failure's reason
  int64_t zeroed = 0;   // bytes written as zeros because they could not be read
  std::string sha256;   // of the written file, lower-case hex; empty when failed
};

// One stretch of the file's bytes and where they come from.
struct ByteRun {
  enum Kind { Device, Zeros, Resident, Host };
  Kind kind = Device;
  int64_t fileOff = 0;
  int64_t devOff = 0;  // on the scanned drive; only for Device
  int64_t len = 0;
};

// The runs the file's content is read from, cut to its size: device extents,
// holes and any part past the extents as zeros, the bytes kept in the file
// system's own record, or the host file (restore points).
std::vector<ByteRun> ByteRuns(const found::File& f);

// Text for the CSV report, which is UTF-8: every character stays as it is
// (control characters too: quoting carries them); only bytes that are not
// UTF-8 become U+FFFD. The DFXML report keeps even those (XmlText).
std::string Utf8Text(std::string_view s);

}  // namespace restore
