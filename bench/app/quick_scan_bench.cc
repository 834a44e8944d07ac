// The whole quick scan of the 200,000-file NTFS volume (half deleted) as the
// user gets it: the real core behind its loopback HTTP server, a POST of
// /api/scan for the image drive, until /api/state shows the phase "done"
// (volume opened, MFT read, files rated and listed). Beside it, in the same
// run, `ntfsundelete -s` lists the deleted files of the same image. Reports
// the median wall and CPU seconds of each and their ratios.
//
//   bench_app_quick_scan [image path] [files] [rounds]
// The image is made at the path when it does not exist (default
// ntfs-bench.img in the current folder, 200000 files, 7 rounds).
#include <httplib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/server.h"
#include "scan/scan.h"
#include "shared/bench_image.h"
#include "vol/image_platform.h"

namespace {

using nlohmann::json;

double processCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The program's core on its server, over the image as its only drive.
struct Program {
  std::shared_ptr<app::App> core;
  std::unique_ptr<app::Server> srv;
  std::unique_ptr<httplib::Client> http;
  httplib::Headers auth;

  explicit Program(const std::string& image) {
    core = app::App::New(app::Env{"1.0.3", std::make_shared<vol::ImagePlatform>(std::vector{image}), nullptr, ""});
    auto s = app::Server::Listen(core, [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    if (!s) throw std::runtime_error(s.error().text());
    srv = std::move(*s);
    srv->Serve();
    http = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    http->set_read_timeout(60, 0);
    auth = {{"X-Token", core->Token()}};
  }
  ~Program() { srv->Close(); }

  json state() {
    auto r = http->Get("/api/state", auth);
    if (!r || r->status != 200) throw std::runtime_error("GET /api/state failed");
    return json::parse(r->body);
  }
  json post(const std::string& path, const json& body) {
    auto r = http->Post(path.c_str(), auth, body.dump(), "application/json");
    if (!r || r->status != 200) throw std::runtime_error("POST " + path + " failed: " + (r ? r->body : ""));
    return json::parse(r->body);
  }
  // The image drive's id, once the first listing has ended.
  std::string driveID() {
    for (int i = 0; i < 2000; i++) {
      json st = state();
      if (!st["refreshing"].get<bool>() && !st["drives"].empty()) return st["drives"][0]["id"];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the drive listing did not end");
  }
  // Closes the current scan and waits until it is gone, so that the next
  // round does not pay for freeing its files.
  void closeScan() {
    std::weak_ptr<scan::Scan> old = core->curScan();
    post("/api/scan/close", json::object());
    while (!old.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

struct Round {
  benchimg::Cost cost;
  int64_t files = 0;
};

// One quick scan through the API, from the POST until the state says "done".
// The state is read the moment the scan's task ends, as a page polling it
// without delay would.
Round quickScan(Program& p, const std::string& id) {
  Round r;
  auto w0 = std::chrono::steady_clock::now();
  double c0 = processCpu();
  p.post("/api/scan", {{"id", id}, {"deep", false}});
  std::shared_ptr<scan::Scan> s = p.core->curScan();
  if (!s) throw std::runtime_error("no scan after POST /api/scan");
  s->Wait();
  json st = p.state();
  r.cost.cpu = processCpu() - c0;
  r.cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  const json& prog = st["scan"]["progress"];
  if (prog["phase"] != "done") throw std::runtime_error("the scan ended " + prog.dump());
  r.files = prog["files"];
  s.reset();
  p.closeScan();
  return r;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string path = argc > 1 ? argv[1] : "ntfs-bench.img";
  int files = argc > 2 ? std::atoi(argv[2]) : 200000;
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  if (!benchimg::EnsureNtfsImage(path, files)) return 1;
  bool undelete = fixtures::HaveTool("ntfsundelete");

  Program p(path);
  std::string id = p.driveID();
  // One round of each first, so both read from a warm page cache.
  int64_t listed = quickScan(p, id).files;
  if (undelete) benchimg::TimeCommand("ntfsundelete -s " + path);

  std::vector<double> wall, cpu, uWall, uCpu;
  for (int i = 0; i < rounds; i++) {
    // Alternated, so both see the same load of a shared machine.
    Round r = quickScan(p, id);
    wall.push_back(r.cost.wall);
    cpu.push_back(r.cost.cpu);
    if (!undelete) continue;
    benchimg::Cost u = benchimg::TimeCommand("ntfsundelete -s " + path);
    if (u.wall < 0) undelete = false;
    uWall.push_back(u.wall);
    uCpu.push_back(u.cpu);
  }

  std::printf("quick scan of %s: %lld files listed; medians of %d rounds\n", path.c_str(), (long long)listed, rounds);
  std::printf("program (POST /api/scan until \"done\"): wall %.3f s, CPU %.3f s\n", median(wall), median(cpu));
  if (!undelete) {
    std::printf("ntfsundelete -s: not available\n");
    return 0;
  }
  std::printf("ntfsundelete -s:                        wall %.3f s, CPU %.3f s\n", median(uWall), median(uCpu));
  std::printf("program / ntfsundelete: wall %.2fx, CPU %.2fx (target < 1)\n", median(wall) / median(uWall),
              median(cpu) / median(uCpu));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
