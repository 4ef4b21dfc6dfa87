// ConnectionStream: one server connection as httplib sees it, with time limits on the whole of a
// request and of its answer instead of on each read, so a client that trickles bytes cannot hold
// its thread longer than a slow but honest one. Used by one connection thread at a time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

#include <httplib.h>

namespace vantorix::route {

struct ConnectionLimits {
  // How long a connection may wait, idle, for its next request to begin.
  std::chrono::milliseconds idleWait{5000};
  // From a request's first byte until its last one (line, headers and body).
  std::chrono::milliseconds requestTime{15000};
  // From a request's first byte until its answer is written.
  std::chrono::milliseconds answerTime{60000};
  // A write that makes no progress for this long fails.
  std::chrono::milliseconds writeStall{10000};
  // Longest single wait before the stream looks again whether the server is stopping.
  std::chrono::milliseconds stopCheck{100};
};

class ConnectionStream final : public httplib::Stream {
 public:
  // listener is the server's listening socket, INVALID_SOCKET once the server stops.
  ConnectionStream(socket_t sock, const std::atomic<socket_t>& listener, ConnectionLimits limits);

  // Waits up to idleWait for the next request to begin; true once a byte of it (or the end of
  // the connection) can be read. Starts that request's clocks.
  bool AwaitRequest();

  // True once a request has failed to arrive whole within requestTime; the connection cannot be
  // used for another request (where the next one would begin is unknown).
  bool Expired() const { return expired_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Ready, TimedOut, Stopped, Failed };
  // Polls for events until the deadline, in slices of stopCheck.
  Wait WaitFor(short events, Clock::time_point deadline) const;

  const socket_t sock_;
  const std::atomic<socket_t>& listener_;
  const ConnectionLimits limits_;

  bool expired_ = false;
  Clock::time_point requestDeadline_;
  Clock::time_point answerDeadline_;
  char buffer_[4096];
  size_t bufferBegin_ = 0;
  size_t bufferEnd_ = 0;
};

}  // namespace vantorix::route
