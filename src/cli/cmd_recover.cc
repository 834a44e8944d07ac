// velmarine-recovery recover: scan, filter, and recover into a folder with
// the reports, as the page's recovery does.
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/session.h"
#include "restore/target_folder.h"

namespace cli {

namespace {

using namespace std::chrono_literals;

// The job's end as an exit code: stopped, failed as a whole, or by how its
// files came out.
int jobCode(const nlohmann::json& job) {
  std::string state = job.value("state", "");
  if (state == "cancelled") return kInterrupted;
  if (state != "done") return kIncomplete;
  const nlohmann::json& r = job["result"];
  return r.value("failed", 0) > 0 || r.value("damaged", 0) > 0 ? kIncomplete : kOK;
}

void printEnd(const nlohmann::json& job) {
  if (job.contains("error")) {
    const nlohmann::json& e = job["error"];
    std::cerr << "velmarine-recovery recover: " << e.value("title", "") << ". " << e.value("text", "")
              << std::endl;
  }
  if (!job.contains("result")) return;
  const nlohmann::json& r = job["result"];
  if (job.value("state", "") == "cancelled") std::cout << "The recovery was stopped before the end.\n";
  std::cout << "Recovered: " << r.value("recovered", 0) << " file(s), " << r.value("damaged", 0)
            << " of them damaged. Failed: " << r.value("failed", 0) << ".\n";
  for (const char* key : {"report", "reportXml", "reportCsv"}) {
    std::string path = r.value(key, "");
    if (!path.empty()) std::cout << "Report: " << path << "\n";
  }
  std::cout << std::flush;
  if (r.contains("problems"))
    for (const nlohmann::json& p : r["problems"]) std::cerr << "failed: " << p.get<std::string>() << "\n";
}

}  // namespace

int RunRecover(const Args& args) {
  if (args.Get("--to").empty()) return UsageError("recover", "--to DIR is missing");
  base::Result<Params> params = FilterParams(args);
  if (!params) return UsageError("recover", params.error().text());
  if (std::string bad = SpecialSource(args.positional[0]); !bad.empty()) {
    std::cerr << "velmarine-recovery recover: " << bad << std::endl;
    return kSource;
  }
  std::error_code ec;
  std::string target = std::filesystem::absolute(args.Get("--to"), ec).string();
  if (ec) return UsageError("recover", "--to " + args.Get("--to") + ": " + ec.message());
  // A target that cannot work is refused before the source is read. Trying
  // a write there waits for the scan when the source is a drive, which the
  // target may lie on; next to an image file it is harmless.
  restore::FolderProblem bad = restore::FolderShape(target);
  if (!bad && IsImageSource(args.positional[0])) bad = restore::FolderWritable(target);
  if (bad) return TargetError("recover", bad.error, bad.hint);

  StopSignals sig;
  Bar bar;
  Session s = Session::ForSource(args.positional[0]);
  ScanEnd end = RunScan(s, args.Has("--deep"), sig, bar);
  if (end.code != kOK) {
    if (!end.message.empty()) std::cerr << "velmarine-recovery recover: " << end.message << std::endl;
    return end.code;
  }
  if (!end.message.empty()) std::cerr << end.message << std::endl;
  TellScanned(s);

  Reply ids = s.Call(&app::App::apiIDs, *params);
  TellHiddenSystem(s, *params);
  if (!ids.ok || ids.value["ids"].empty()) {
    std::cout << "No found file passes the filters: nothing was recovered." << std::endl;
    return kOK;
  }
  Reply started = s.Call(&app::App::apiRecover, {},
                         {{"ids", ids.value["ids"]}, {"target", target}, {"keep", args.Has("--keep-folders")}});
  if (!started.ok) {
    std::cerr << "velmarine-recovery recover: " << started.text << std::endl;
    return started.code == "target" ? kUsage : kIncomplete;
  }

  bool cancelAsked = false;
  nlohmann::json job;
  for (;;) {
    job = s.State()["job"];
    if (job.value("state", "") != "running") break;
    const nlohmann::json& p = job["progress"];
    std::string tail = std::to_string(p.value("done", 0)) + "/" + std::to_string(p.value("files", 0)) +
                       " files  " + p.value("current", "");
    bar.Show("Recovering", p.value("bytesDone", int64_t(0)), p.value("bytes", int64_t(0)), tail);
    if (sig.Wait(100ms) && !cancelAsked) {
      cancelAsked = true;
      s.Call(&app::App::apiRecoverCancel);
    }
  }
  bar.Clear();
  printEnd(job);
  return jobCode(job);
}

}  // namespace cli
