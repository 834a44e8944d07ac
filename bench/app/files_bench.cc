// The listing endpoints over one million found files: filtering, the sort of
// all matching files before one page, the ids and the folder tree.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <random>

#include "app/app.h"
#include "scan/scan.h"

namespace {

class nullPlatform : public vol::Platform {
 public:
  std::string DefaultTarget(const vol::Drive&) override { return ""; }
  base::Result<std::vector<vol::Drive>> Drives(base::Context) override { return std::vector<vol::Drive>{}; }
  bool Exists(const vol::Drive&, const std::string&) override { return false; }
  int64_t FreeSpace(const std::string&) override { return -1; }
  base::Result<vol::DevicePtr> Open(const vol::Drive&) override { return base::Error("no"); }
  base::Result<std::unique_ptr<vol::ReaderAt>> OpenHost(const std::string&) override { return base::Error("no"); }
  base::Error OpenPath(const std::string&) override { return {}; }
  base::Result<std::string> PickFolder(const std::string&) override { return std::string(); }
  std::string RecycleBinRoot(const vol::Drive&) override { return ""; }
  std::vector<vol::RestorePoint> RestorePoints(const vol::Drive&) override { return {}; }
  vol::Where Where(const std::string&) override { return {}; }
};

constexpr int kFiles = 1000000;

std::shared_ptr<app::App> core() {
  // The static lambda builds the app once, on the first call; run and BM_State call core() before
  // their timed loops, so the build is never timed.
  static std::shared_ptr<app::App> a = [] {
    auto a = app::App::New(app::Env{"1.0.3", std::make_shared<nullPlatform>(), nullptr, ""});
    using enum found::Kind;
    using enum found::Source;
    using enum found::Chance;
    const found::Kind kinds[] = {Photo, Document, Video, Audio, Archive, Program, Other};
    // Deleted appears three times, so about half the files draw it (3 of 6 picks); likewise Good
    // is 2 of the 5 chances below.
    const found::Source sources[] = {Deleted, Deleted, Deleted, Recycle, Deep, Partition};
    const found::Chance chances[] = {Good, Good, Partial, Lost, Unknown};
    // The fixed seed makes every run build the same million files, so timings compare across runs.
    std::mt19937 rng(1);
    std::vector<found::File> files;
    files.reserve(kFiles);
    for (int i = 0; i < kFiles; i++) {
      found::File f;
      // Names come from only 100000 numbers, so across a million files each name repeats about ten
      // times on average.
      f.Name = "File " + std::to_string(rng() % 100000) + ".jpg";
      // 300 folders times 20 subfolders gives at most 6000 distinct directories for the tree
      // endpoint.
      f.Dir = "Users\\Ann\\Folder " + std::to_string(rng() % 300) + "\\Sub " + std::to_string(rng() % 20);
      f.Size = int64_t(rng() % 10000000);
      f.Modified = base::Time::FromUnix(1600000000 + int64_t(rng() % 100000000));
      f.Kind = kinds[rng() % 7];
      f.Source = sources[rng() % 6];
      f.Chance = chances[rng() % 5];
      // About one file in ten is marked System; BM_FilesByDate passes system=1.
      f.System = rng() % 10 == 0;
      files.push_back(std::move(f));
    }
    vol::Drive d;
    d.ID = "img:1";
    // The device holds only 512 zero bytes; the files reach the scan through add, not by reading
    // the device.
    auto s = std::make_shared<scan::Scan>(d, std::make_shared<vol::MemDevice>(std::vector<uint8_t>(512)),
                                          scan::Options{}, nullptr);
    s->add(std::move(files));
    a->install(s);
    return a;
  }();
  return a;
}

// fn is a pointer to the App handler under test; params become the query parameters of every
// request.
void run(benchmark::State& state, app::Answer (app::App::*fn)(app::Request&),
         std::initializer_list<std::pair<const char*, const char*>> params) {
  auto a = core();
  httplib::Request http;
  for (auto& [k, v] : params) http.params.emplace(k, v);
  for (auto _ : state) {
    // The Request is rebuilt on each iteration from the same httplib request, so no call sees
    // state left by the previous one.
    app::Request r{http, "GET", "/", {}, false};
    app::Answer ans = (a.get()->*fn)(r);
    // DoNotOptimize keeps the answer from being discarded, so the handler's work is really
    // measured.
    benchmark::DoNotOptimize(ans);
  }
}

void BM_FilesByDate(benchmark::State& s) { run(s, &app::App::apiFiles, {{"system", "1"}}); }
void BM_FilesByName(benchmark::State& s) { run(s, &app::App::apiFiles, {{"sort", "name"}, {"dir", "asc"}}); }
void BM_FilesSearch(benchmark::State& s) { run(s, &app::App::apiFiles, {{"q", "file 123"}}); }
void BM_IDs(benchmark::State& s) { run(s, &app::App::apiIDs, {{"view", "photo"}}); }
void BM_Tree(benchmark::State& s) { run(s, &app::App::apiTree, {}); }
void BM_State(benchmark::State& s) {
  auto a = core();
  for (auto _ : s) benchmark::DoNotOptimize(a->state());
}

BENCHMARK(BM_FilesByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IDs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_State)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
