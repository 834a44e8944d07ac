#include "app/server.h"

#include <atomic>
#include <chrono>

#include "app/connections.h"

namespace app {

namespace {
constexpr size_t kMaxTasks = 256;       // connections served at once; more wait
constexpr auto kHeaderLimit = std::chrono::seconds(10);  // a whole request header
constexpr time_t kReadTimeoutSec = 10;  // each read of a request body
constexpr time_t kWriteTimeoutSec = 3600;
}  // namespace

base::Result<std::unique_ptr<Server>> Server::Listen(std::shared_ptr<App> a, PageHandler assets) {
  std::unique_ptr<Server> s(new Server());
  s->app_ = std::move(a);
  s->srv_ = std::make_unique<ConnServer>(kHeaderLimit);
  httplib::Server& srv = *s->srv_;
  srv.new_task_queue = [] { return NewConnectionTasks(kMaxTasks); };
  srv.set_read_timeout(kReadTimeoutSec, 0);
  srv.set_write_timeout(kWriteTimeoutSec, 0);
  srv.set_payload_max_length(kMaxBody);
  // Answers travel over loopback, where compressing them only costs time, and
  // the HTTP library compresses brotli at its slowest quality: the ids of a
  // million files took 45 seconds instead of one. Browsers always offer
  // compression, so the offer is dropped before any route sees it.
  // Once a run: whether, and with which browser, the page reached the API
  // (in the window, or in the web browser of the fallback). Logged before the
  // answer goes out, so that the line is in the log by the time the caller
  // has its answer.
  auto seen = std::make_shared<std::atomic<bool>>(false);
  srv.set_pre_routing_handler([a = s->app_.get(), seen](const httplib::Request& req, httplib::Response&) {
    // Answers travel over loopback, where compressing them only costs time,
    // and the HTTP library compresses brotli at its slowest quality: the ids
    // of a million files took 45 seconds instead of one. Browsers always
    // offer compression, so the offer is dropped before any route sees it.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (req.path.starts_with("/api/") && req.get_header_value("X-Token") == a->Token() && !seen->exchange(true))
      a->logf("page: first API answer %s %s from %q", req.method, req.path, req.get_header_value("User-Agent"));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s->app_->Handler(srv, std::move(assets));
  s->port_ = srv.bind_to_any_port("127.0.0.1");
  if (s->port_ <= 0) return base::Error("cannot listen on 127.0.0.1");
  return s;
}

Server::~Server() { Close(); }

std::string Server::PageAddress() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + app_->Token();
}

void Server::Serve() {
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  // listen_after_bind marks the server running before it accepts; the
  // socket is already listening, so connections queue until then.
  for (int i = 0; i < 5000 && !srv_->is_running(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::Close() {
  if (srv_) srv_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
