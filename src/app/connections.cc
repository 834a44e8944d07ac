#include "app/connections.h"

#ifndef _WIN32
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

namespace {

// The few socket calls whose names differ on Windows (httplib.h brought in
// Winsock there); Winsock raises no signal on a closed peer.
#ifdef _WIN32
int pollSocket(pollfd* p, int n, int ms) { return WSAPoll(p, ULONG(n), ms); }
void closeSocket(socket_t s) {
  ::shutdown(s, SD_BOTH);
  ::closesocket(s);
}
constexpr int kNoSignal = 0;
#else
int pollSocket(pollfd* p, int n, int ms) { return ::poll(p, nfds_t(n), ms); }
void closeSocket(socket_t s) {
  ::shutdown(s, SHUT_RDWR);
  ::close(s);
}
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices this long so that a closing server is noticed.
constexpr milliseconds kSlice{100};

// One connection as the server's request reader sees it: buffered reads
// that wait until the header deadline while a header is being read, and
// for the read limit per read otherwise.
class connStream final : public httplib::Stream {
 public:
  connStream(socket_t sock, const std::atomic<socket_t>& listener, milliseconds read, milliseconds write)
      : sock_(sock), listener_(listener), read_(read), write_(write) {}

  void headerBy(clock::time_point t) {
    header_ = t;
    inHeader_ = true;
  }
  void headerDone() { inHeader_ = false; }
  // Whether the next request begins within idle.
  bool nextRequest(milliseconds idle) const { return pos_ < got_ || ready(POLLIN, clock::now() + idle); }

  bool is_readable() const override { return pos_ < got_ || ready(POLLIN, readLimit()); }
  bool is_writable() const override { return ready(POLLOUT, clock::now() + write_); }

  ssize_t read(char* p, size_t n) override {
    if (pos_ >= got_) {
      if (!ready(POLLIN, readLimit())) return -1;
      ssize_t r;
      do r = ::recv(sock_, buf_.data(), buf_.size(), 0);
      while (r < 0 && errno == EINTR);
      if (r <= 0) return r;
      pos_ = 0;
      got_ = size_t(r);
    }
    size_t k = std::min(n, got_ - pos_);
    std::memcpy(p, buf_.data() + pos_, k);
    pos_ += k;
    return ssize_t(k);
  }

  ssize_t write(const char* p, size_t n) override {
    if (!is_writable()) return -1;
    ssize_t r;
    do r = ::send(sock_, p, n, kNoSignal);
    while (r < 0 && errno == EINTR);
    return r;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  clock::time_point readLimit() const { return inHeader_ ? header_ : clock::now() + read_; }

  // Whether the socket is ready for events before limit; false once the
  // limit passes or the server stops listening.
  bool ready(short events, clock::time_point limit) const {
    for (;;) {
      if (listener_.load() == INVALID_SOCKET) return false;
      auto left = std::chrono::ceil<milliseconds>(limit - clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{sock_, events, 0};
      int r = pollSocket(&pfd, 1, int(std::min(left, kSlice).count()));
      if (r > 0) return true;  // also a hang-up or an error: the read or send reports it
      if (r < 0 && errno != EINTR) return false;
    }
  }

  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    if ((peer ? ::getpeername(sock_, sa, &len) : ::getsockname(sock_, sa, &len)) != 0) return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> serv{};
    if (::getnameinfo(sa, len, host.data(), host.size(), serv.data(), serv.size(),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host.data();
    port = std::atoi(serv.data());
  }

  socket_t sock_;
  const std::atomic<socket_t>& listener_;
  milliseconds read_, write_;
  clock::time_point header_{};
  bool inHeader_ = false;
  std::array<char, 4096> buf_{};
  size_t pos_ = 0, got_ = 0;
};

class connTasks final : public httplib::TaskQueue {
 public:
  explicit connTasks(size_t max) : max_(std::max<size_t>(max, 1)) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();  // no enqueue follows a shutdown
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      idle_++;
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      idle_--;
      if (jobs_.empty()) return;
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stop_ = false;
};

}  // namespace

bool ConnServer::process_and_close_socket(socket_t sock) {
  auto ms = [](time_t sec, time_t usec) { return milliseconds(int64_t(sec) * 1000 + int64_t(usec) / 1000); };
  connStream strm(sock, svr_sock_, ms(read_timeout_sec_, read_timeout_usec_),
                  ms(write_timeout_sec_, write_timeout_usec_));
  bool ret = false;
  for (size_t left = keep_alive_max_count_; left > 0; left--) {
    strm.headerBy(clock::now() + header_);
    bool closed = false;
    ret = process_request(strm, left == 1, closed, [&strm](httplib::Request&) { strm.headerDone(); });
    if (!ret || closed || left == 1) break;
    if (!strm.nextRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
  }
  closeSocket(sock);
  return ret;
}

httplib::TaskQueue* NewConnectionTasks(size_t max) { return new connTasks(max); }

}  // namespace app
