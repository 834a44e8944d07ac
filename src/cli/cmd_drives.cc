// velmarine-recovery drives: the drive list, one drive a line.
#include <iostream>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/session.h"
#include "cli/tsv.h"

namespace cli {

// Lists the drives through a session for the whole machine. Standard output gets one JSON object
// per line, or a header plus one tab-separated row per drive; errors go to standard error.
int RunDrives(const Args& args) {
  StopSignals sig;
  Session s = Session::ForMachine();
  base::Result<nlohmann::json> drives = s.Drives(sig);
  if (!drives) {
    // A listing that ends after Ctrl-C or SIGTERM exits with 130, not as an unreadable source.
    if (sig.Stopped()) return kInterrupted;
    std::cerr << "velmarine-recovery drives: the drives could not be listed: " << drives.error().text()
              << std::endl;
    return kSource;
  }
  if (args.Has("--json")) {
    for (const nlohmann::json& d : *drives) std::cout << JsonLine(d);
    return kOK;
  }
  std::cout << TsvLine({"id", "kind", "bytes", "size", "fs", "label", "model", "health"});
  for (const nlohmann::json& d : *drives) {
    std::string health = d.contains("health") ? TsvField(d["health"].value("status", "")) : "";
    // Without a health status, the "failing" flag decides: "failing" when true, otherwise
    // "unknown".
    if (health.empty()) health = d.value("failing", false) ? "failing" : "unknown";
    // A missing size prints as 0; the size is given both in bytes and in readable form.
    int64_t bytes = d.value("size", int64_t(0));
    std::cout << TsvLine({TsvField(d["id"]), TsvField(d["kind"]), std::to_string(bytes), SizeText(bytes),
                          TsvField(d.value("fs", "")), TsvField(d.value("label", "")),
                          TsvField(d.value("model", "")), health});
  }
  return kOK;
}

}  // namespace cli
