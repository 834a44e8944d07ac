// How the loopback server treats its connections. Each gets a task of its
// own, so a few slow clients cannot keep the page's requests waiting, and
// the whole request header must arrive within one deadline: a client that
// sends a byte now and then cannot hold its task for longer than that.
#pragma once

#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace app {

class ConnServer : public httplib::Server {
 public:
  // header: the time a request's header may take, from when the server
  // starts waiting for it (or from its first byte after an idle pause
  // between requests on one connection).
  explicit ConnServer(std::chrono::milliseconds header) : header_(header) {}

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::chrono::milliseconds header_;
};

// A task queue that starts a task for each connection, up to max at once;
// further connections wait for a free task. Idle tasks end after a while.
httplib::TaskQueue* NewConnectionTasks(size_t max);

}  // namespace app
