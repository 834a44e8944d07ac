// velmarine-recovery list: scan a source and print what was found.
#include <iostream>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/session.h"
#include "cli/tsv.h"

namespace cli {

namespace {

// The columns of the tab-separated list: the keys of the page's file list.
const std::vector<std::string> kColumns = {"id",     "name",   "dir",  "size", "modified",
                                           "created", "deleted", "source", "chance", "kind",
                                           "ext",    "system", "note", "status"};

}  // namespace

// Filters are checked before the scan, so a mistyped choice ends the run before the source is
// read.
int RunList(const Args& args) {
  base::Result<Params> params = FilterParams(args);
  if (!params) return UsageError("list", params.error().text());
  if (std::string bad = SpecialSource(args.positional[0]); !bad.empty()) {
    std::cerr << "velmarine-recovery list: " << bad << std::endl;
    return kSource;
  }
  StopSignals sig;
  Bar bar;
  Session s = Session::ForSource(args.positional[0]);
  ScanEnd end = RunScan(s, args.Has("--deep"), sig, bar);
  // A scan that never started gives its own exit code, with a message when one exists.
  if (!end.started) {
    if (!end.message.empty()) std::cerr << "velmarine-recovery list: " << end.message << std::endl;
    return end.code;
  }
  // A scan that started but was stopped still lists what it found; its code and message are
  // reported only after the list.
  TellScanned(s);

  nlohmann::json files = s.Matching(*params);
  if (args.Has("--json")) {
    for (const nlohmann::json& f : files) std::cout << JsonLine(f);
  } else {
    std::cout << TsvLine(kColumns);
    std::vector<std::string> fields(kColumns.size());
    for (const nlohmann::json& f : files) {
      for (size_t i = 0; i < kColumns.size(); i++)
        fields[i] = f.contains(kColumns[i]) ? TsvField(f[kColumns[i]]) : "";
      std::cout << TsvLine(fields);
    }
  }
  // Standard output is flushed before the notes on standard error, so the list is complete before
  // they appear.
  std::cout << std::flush;
  TellHiddenSystem(s, *params);
  // The scan's end message, such as a stop by Ctrl-C, comes after the list, and its code becomes
  // the exit code.
  if (!end.message.empty()) std::cerr << end.message << std::endl;
  return end.code;
}

}  // namespace cli
