// SlowClients: connections to a server that never finish their request, kept open by one thread
// of their own: some send nothing, some trickle a header line a byte a second, some send a head
// with a Content-Length and trickle the body. When the server closes one, it is opened again, so
// the pressure stays while they run. Their sockets are closed on exec, so a child started
// meanwhile (wrk) does not inherit them. Start/Stop from one thread; the figures from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantorix::loadtest {

class SlowClients {
 public:
  enum class Kind { SendsNothing, TricklesHeader, TricklesBody };

  // perKind connections of each kind to 127.0.0.1:port.
  SlowClients(int port, int perKind) : port_(port), perKind_(perKind) {}
  ~SlowClients() { Stop(); }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  void Start() {
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Connections open now, the most open at once, and how many the server has closed.
  int64_t Held() const { return held_; }
  int64_t PeakHeld() const { return peakHeld_; }
  int64_t ClosedByServer() const { return closedByServer_; }
  int64_t ConnectFailures() const { return connectFailures_; }

 private:
  struct Conn {
    Kind kind;
    int fd = -1;
  };

  std::string Opening(Kind kind) const {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    switch (kind) {
      case Kind::SendsNothing:
        return "";
      case Kind::TricklesHeader:
        return "GET /v1/state HTTP/1.1\r\n" + host + "X-Slow: ";
      case Kind::TricklesBody:
        return "POST /v1/login HTTP/1.1\r\n" + host +
               "Content-Type: application/json\r\nContent-Length: 4096\r\n\r\n";
    }
    return "";
  }

  void Open(Conn& c) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (c.fd >= 0) close(c.fd);
      c.fd = -1;
      ++connectFailures_;
      return;
    }
    const std::string opening = Opening(c.kind);
    if (!opening.empty()) send(c.fd, opening.data(), opening.size(), MSG_NOSIGNAL);
    ++held_;
    if (held_ > peakHeld_) peakHeld_ = held_.load();
  }

  // False once the server has closed the connection (after any answer it sent).
  static bool StillOpen(int fd) {
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  void Run() {
    std::vector<Conn> conns;
    for (Kind kind : {Kind::SendsNothing, Kind::TricklesHeader, Kind::TricklesBody}) {
      for (int i = 0; i < perKind_; ++i) conns.push_back({kind});
    }
    for (auto& c : conns) Open(c);
    auto nextByte = std::chrono::steady_clock::now();
    while (running_) {
      const bool trickle = std::chrono::steady_clock::now() >= nextByte;
      if (trickle) nextByte += std::chrono::seconds(1);
      for (auto& c : conns) {
        if (c.fd >= 0 && !StillOpen(c.fd)) {
          close(c.fd);
          c.fd = -1;
          --held_;
          ++closedByServer_;
        }
        if (c.fd < 0) {
          Open(c);
        } else if (trickle && c.kind != Kind::SendsNothing) {
          send(c.fd, "a", 1, MSG_NOSIGNAL);
        }
      }
      // A poll pause: the clients act once a second, closures are noticed within 100 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& c : conns) {
      if (c.fd >= 0) close(c.fd);
    }
    held_ = 0;
  }

  const int port_;
  const int perKind_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  // Written by the clients' thread, read by any.
  std::atomic<int64_t> held_{0};
  std::atomic<int64_t> peakHeld_{0};
  std::atomic<int64_t> closedByServer_{0};
  std::atomic<int64_t> connectFailures_{0};
};

}  // namespace vantorix::loadtest
