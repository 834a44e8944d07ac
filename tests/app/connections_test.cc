// Clients that send their request header a byte at a time: they neither
// keep others from being answered nor hold their connection past the
// header deadline, however steadily they trickle.
#include "app/connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fixtures/raw_socket.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

struct PingServer {
  app::ConnServer srv;
  std::thread loop;
  int port = 0;
  explicit PingServer(std::chrono::milliseconds header) : srv(header) {
    srv.new_task_queue = [] { return app::NewConnectionTasks(256); };
    srv.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    port = srv.bind_to_any_port("127.0.0.1");
    loop = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~PingServer() {
    srv.stop();
    loop.join();
  }
};

// A connection that has begun a request header and never ends it.
struct Trickler {
  fixtures::RawSocket sock;
  explicit Trickler(int port) : sock(port) {
    if (!sock.ok()) ADD_FAILURE() << "connect";
    sendByte('G');
  }
  void sendByte(char c) const { sock.SendByteNoWait(c); }
  // Whether the server has ended the connection (or answered it).
  bool cut() const { return sock.Cut(); }
};

TEST(Connections, SlowHeadersDoNotHoldTheOthers) {
  PingServer s(60s);
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 40; i++) slow.push_back(std::make_unique<Trickler>(s.port));
  std::this_thread::sleep_for(200ms);  // let the server take them all up
  for (auto& t : slow) t->sendByte('E');

  httplib::Client c("127.0.0.1", s.port);
  c.set_read_timeout(60, 0);
  auto r = c.Get("/ping");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "pong");
  // Answered while every slow client still waits for its header to end.
  for (auto& t : slow) EXPECT_FALSE(t->cut());
}

TEST(Connections, TheHeaderDeadlineCoversTheWholeHeader) {
  PingServer s(1s);
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 3; i++) slow.push_back(std::make_unique<Trickler>(s.port));
  // A byte every 100 ms never lets a per-read limit run out; only a limit
  // on the whole header ends these connections.
  auto allCut = [&] {
    for (auto& t : slow)
      if (!t->cut()) return false;
    return true;
  };
  for (int i = 0; i < 300 && !allCut(); i++) {
    for (auto& t : slow) t->sendByte('E');
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(allCut());

  // A request sent at once is still answered, on a keep-alive connection too.
  httplib::Client c("127.0.0.1", s.port);
  c.set_keep_alive(true);
  for (int i = 0; i < 3; i++) {
    auto r = c.Get("/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "pong");
  }
}

}  // namespace
}  // namespace apptest
