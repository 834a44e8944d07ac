// The loopback HTTP server: 127.0.0.1 on a port the system chooses, the API
// and the page files of one App, 10 seconds for a request's whole header.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "base/result.h"

namespace app {

class Server {
 public:
  // Binds the listener and registers the routes; serving starts with Serve.
  static base::Result<std::unique_ptr<Server>> Listen(std::shared_ptr<App> app, PageHandler assets);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT/?t=TOKEN".
  std::string PageAddress() const;
  // Serves on a task of its own; returns once requests are being answered.
  void Serve();
  // Stops accepting, ends the open connections and waits for the task.
  void Close();

 private:
  Server() = default;
  std::unique_ptr<httplib::Server> srv_;
  std::shared_ptr<App> app_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace app
