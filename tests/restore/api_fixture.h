// The real API server in-process over real disk images, with a platform
// whose target answers (drive of a folder, free space, suggested folder)
// the test sets, and a gate that can hold every read of the scanned drive.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/server.h"
#include "vol/image_platform.h"

namespace restore::testing {

// Holds reads while closed; gives up after 30 s so a broken test never hangs.
class Gate {
 public:
  // Only sets the flag; no waiter needs waking, and reads that arrive afterwards block in Pass.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      closed_ = false;
    }
    // Notified after the lock is released, so woken readers can take the mutex at once.
    cv_.notify_all();
  }
  // Counted in waiting_ for as long as it blocks, which lets a test see through Waiting that a
  // read is held; after 30 s the read goes on even if the gate is still closed.
  void Pass() {
    std::unique_lock lock(mu_);
    waiting_++;
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !closed_; });
    waiting_--;
  }
  int Waiting() {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  int waiting_ = 0;
};

// Only ReadAt meets the gate; closing, sector size and size go straight to the wrapped device.
class GatedDevice : public vol::Device {
 public:
  GatedDevice(vol::DevicePtr dev, std::shared_ptr<Gate> gate) : dev_(std::move(dev)), gate_(std::move(gate)) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    gate_->Pass();
    return dev_->ReadAt(buf, off);
  }
  base::Error Close() override { return dev_->Close(); }
  int SectorSize() const override { return dev_->SectorSize(); }
  int64_t Size() const override { return dev_->Size(); }

 private:
  vol::DevicePtr dev_;
  std::shared_ptr<Gate> gate_;
};

class TargetPlatform : public vol::ImagePlatform {
 public:
  using vol::ImagePlatform::ImagePlatform;

  // One gate shared by every device this platform opens, so closing it holds reads of any scanned
  // drive.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  // A nullopt where or a free of kHost brings back the image platform's own answer for that call.
  void Set(std::optional<vol::Where> where, int64_t free, std::string suggest = "") {
    std::lock_guard lock(mu_);
    where_ = std::move(where);
    free_ = free;
    suggest_ = std::move(suggest);
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

  std::string DefaultTarget(const vol::Drive&) override {
    std::lock_guard lock(mu_);
    return suggest_;
  }
  vol::Where Where(const std::string& path) override {
    std::lock_guard lock(mu_);
    return where_ ? *where_ : vol::ImagePlatform::Where(path);
  }
  int64_t FreeSpace(const std::string& path) override {
    std::lock_guard lock(mu_);
    return free_ != kHost ? free_ : vol::ImagePlatform::FreeSpace(path);
  }
  base::Result<vol::DevicePtr> Open(const vol::Drive& d) override {
    base::Result<vol::DevicePtr> dev = vol::ImagePlatform::Open(d);
    if (!dev) return dev;
    // Failed opens are returned unwrapped; each device that opens is wrapped around the shared
    // gate.
    return vol::DevicePtr(std::make_shared<GatedDevice>(*dev, gate));
  }
  // Records the path instead of opening it, so tests can read back through Opened what the app
  // asked to show.
  base::Error OpenPath(const std::string& path) override {
    std::lock_guard lock(mu_);
    opened_.push_back(path);
    return {};
  }

  static constexpr int64_t kHost = -2;  // FreeSpace of the real host

 private:
  std::mutex mu_;
  std::optional<vol::Where> where_;
  int64_t free_ = kHost;
  std::string suggest_;
  std::vector<std::string> opened_;
};

struct ApiServer {
  std::shared_ptr<TargetPlatform> pf;
  std::shared_ptr<app::App> core;
  std::unique_ptr<app::Server> srv;

  // A failed Listen throws, so a test fails at construction instead of talking to no server; every
  // path the API does not handle answers 404.
  explicit ApiServer(std::vector<std::string> images)
      : pf(std::make_shared<TargetPlatform>(std::move(images))) {
    core = app::App::New(app::Env{"1.0.3", pf, app::Log::Open(""), ""});
    auto s = app::Server::Listen(core, [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
    });
    if (!s) throw std::runtime_error(s.error().text());
    srv = std::move(*s);
    srv->Serve();
  }
  // The gate is opened first so reads a test left held can finish and Shutdown need not wait on
  // them.
  ~ApiServer() {
    pf->gate->Open();
    core->Shutdown(std::chrono::seconds(30));
    srv->Close();
  }

  // Each call builds a fresh client carrying the app's token; a null body is sent as an empty
  // string.
  httplib::Result post(const std::string& path, const nlohmann::json& body = nullptr) {
    httplib::Client c("127.0.0.1", srv->Port());
    c.set_read_timeout(60, 0);
    return c.Post(path.c_str(), {{"X-Token", core->Token()}}, body.is_null() ? "" : body.dump(),
                  "application/json");
  }
  nlohmann::json state() {
    httplib::Client c("127.0.0.1", srv->Port());
    auto r = c.Get("/api/state", {{"X-Token", core->Token()}});
    if (!r || r->status != 200) throw std::runtime_error("state failed");
    return nlohmann::json::parse(r->body);
  }
  // Polls the state until pred holds (at most 60 s).
  template <class Pred>
  nlohmann::json waitFor(Pred pred) {
    // 6000 polls of 10 ms give the 60 s limit; the last state seen goes into the error.
    for (int i = 0; i < 6000; i++) {
      nlohmann::json s = state();
      if (pred(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the state never came: " + state().dump());
  }
  // Lists the drives, scans the first one (quick) and waits for its end.
  void scanFirst() {
    // drives[0] is only taken once the drive list refresh has ended.
    nlohmann::json s = waitFor([](const nlohmann::json& j) { return !j["refreshing"].get<bool>(); });
    auto r = post("/api/scan", {{"id", s["drives"][0]["id"]}, {"deep", false}});
    if (!r || r->status != 200) throw std::runtime_error("scan failed: " + (r ? r->body : "no answer"));
    waitFor([](const nlohmann::json& j) { return j.contains("scan") && !j["scan"]["running"].get<bool>(); });
  }
  nlohmann::json waitJobEnd() {
    return waitFor([](const nlohmann::json& j) {
      // Any job state other than running counts as the end.
      return j.contains("job") && j["job"]["state"] != "running";
    })["job"];
  }
};

}  // namespace restore::testing
