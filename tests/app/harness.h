// The real server in-process on a loopback port, over a fake platform, with
// an HTTP client that speaks to it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/server.h"
#include "fake_platform.h"
#include "preview/preview.h"
#include "ui/assets.h"

namespace apptest {

struct Harness {
  std::shared_ptr<FakePlatform> pf = std::make_shared<FakePlatform>();
  std::shared_ptr<app::Log> log;
  std::shared_ptr<app::App> core;
  std::unique_ptr<app::Server> srv;

  // holdListing keeps the first drive listing running until pf->Release();
  // with a log folder the log writes its file there.
  explicit Harness(bool holdListing = false, std::string logDir = "") : log(app::Log::Open(logDir)) {
    if (holdListing) pf->Hold();
    core = app::App::New(app::Env{"1.0.3", pf, log, std::move(logDir)});
    auto s = app::Server::Listen(core, ui::Assets());
    if (!s) throw std::runtime_error(s.error().text());
    srv = std::move(*s);
    srv->Serve();
  }
  ~Harness() {
    pf->Release();
    srv->Close();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", srv->Port());
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers auth() { return {{"X-Token", core->Token()}}; }

  httplib::Result get(const std::string& path) { return client().Get(path.c_str(), auth()); }
  httplib::Result post(const std::string& path, const std::string& body = "") {
    return client().Post(path.c_str(), auth(), body, "application/json");
  }
  nlohmann::json json(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

  // Polls the state until no listing runs.
  nlohmann::json settled() {
    for (int i = 0; i < 2000; i++) {
      auto r = get("/api/state");
      nlohmann::json j = json(r);
      if (!j["refreshing"].get<bool>()) return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the drive listing did not end");
  }
};

// Keeps a preview of the current scan's file with the status, as if the page
// had asked for it.
inline void PutPreview(app::App& core, int64_t id, std::string status) {
  auto p = std::make_shared<preview::Preview>();
  p->Status = std::move(status);
  core.previews().Put(core.curScan().get(), id, std::move(p));
}

}  // namespace apptest
