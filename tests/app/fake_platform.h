// A Platform for API tests: a drive list that tests set (and can hold back
// or make fail), and host operations that record what they were asked.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vol/platform.h"

namespace apptest {

// Tests set the public fields directly or through the setters; the setters and every override that
// reads shared fields take mu, since listings run on server threads.
class FakePlatform : public vol::Platform {
 public:
  // What the next listings answer.
  void SetDrives(std::vector<vol::Drive> d) {
    // Setting drives also clears any failure or panic set earlier, so the next listing succeeds.
    std::lock_guard lock(mu);
    drives = std::move(d);
    failWith.clear();
    panic = false;
  }
  void SetFail(std::string err) {
    std::lock_guard lock(mu);
    failWith = std::move(err);
  }
  void SetPanic() {
    std::lock_guard lock(mu);
    panic = true;
  }
  // Holds every listing until Release.
  void Hold() {
    std::lock_guard lock(mu);
    held = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu);
      held = false;
    }
    cv.notify_all();
  }
  int Listings() {
    std::lock_guard lock(mu);
    return listings;
  }

  base::Result<std::vector<vol::Drive>> Drives(base::Context) override {
    std::unique_lock lock(mu);
    // listings is counted before the wait, so a test can see that a listing has started while it
    // is held.
    listings++;
    cv.wait(lock, [this] { return !held; });
    // Panic is checked before the failure text, so with both set the listing throws.
    if (panic) throw std::runtime_error("listing exploded");
    if (!failWith.empty()) return base::Error(failWith);
    return drives;
  }
  std::string DefaultTarget(const vol::Drive&) override { return ""; }
  bool Exists(const vol::Drive&, const std::string&) override { return false; }
  int64_t FreeSpace(const std::string&) override { return -1; }
  // Only drives whose ID a test put in devices can be opened; any other gets a read error.
  base::Result<vol::DevicePtr> Open(const vol::Drive& d) override {
    std::lock_guard lock(mu);
    auto it = devices.find(d.ID);
    if (it == devices.end()) return base::Error("the drive could not be opened for reading: gone");
    return it->second;
  }
  base::Result<std::unique_ptr<vol::ReaderAt>> OpenHost(const std::string&) override {
    return base::Error("no host files here");
  }
  // Records each path asked for and never fails.
  base::Error OpenPath(const std::string& p) override {
    std::lock_guard lock(mu);
    opened.push_back(p);
    return {};
  }
  base::Result<std::string> PickFolder(const std::string& start) override {
    if (start == "explode") throw std::runtime_error("picker exploded");
    if (start == "refuse") return base::Error("no folder picker");
    // "explode" throws, "refuse" fails, empty gives "/picked" and anything else gets "/picked"
    // appended, so "/home" gives "/home/picked".
    return start.empty() ? std::string("/picked") : start + "/picked";
  }
  std::string RecycleBinRoot(const vol::Drive&) override {
    std::lock_guard lock(mu);
    return recycleRoot;
  }
  std::vector<vol::RestorePoint> RestorePoints(const vol::Drive&) override { return {}; }
  vol::Where Where(const std::string&) override {
    std::lock_guard lock(mu);
    return where;
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<vol::Drive> drives;
  std::string failWith;
  bool panic = false;
  bool held = false;
  int listings = 0;
  std::vector<std::string> opened;
  std::map<std::string, vol::DevicePtr> devices;  // what Open opens, by drive ID
  vol::Where where;                                // what Where answers for any path
  std::string recycleRoot;                         // what RecycleBinRoot answers
};

}  // namespace apptest
