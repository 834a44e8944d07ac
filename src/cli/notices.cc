// What list and recover say on standard error besides the files: what the
// scan read, and what the filter left out without being asked to.
#include <iostream>

#include "base/format.h"
#include "cli/session.h"

namespace cli {

namespace {

std::string scannedLine(const scan::Scanned& p) {
  std::string what = p.Name.empty() ? "the volume" : p.Name;
  std::string fs = p.FS.empty() ? "no file system recognized" : p.FS;
  std::string line = base::Sprintf("Scanned %s: start %d, size %d bytes, %s", what, p.Start, p.Size, fs);
  if (!p.FS.empty() && !p.Read) line += " (its file system could not be read)";
  return line + ".";
}

}  // namespace

void TellScanned(Session& s) {
  std::vector<scan::Scanned> parts = s.Scanned();
  if (parts.empty()) std::cerr << "Scanned: no partition with a known file system was found.\n";
  for (const scan::Scanned& p : parts) std::cerr << scannedLine(p) << "\n";
  std::cerr << std::flush;
}

void TellHiddenSystem(Session& s, const Params& params) {
  if (params.contains("system")) return;
  Params all = params;
  all.emplace("system", "1");
  int64_t hidden = s.Count(all) - s.Count(params);
  if (hidden <= 0) return;
  std::cerr << hidden << " system file(s) left out; --system includes them." << std::endl;
}

}  // namespace cli
