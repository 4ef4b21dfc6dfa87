/*
 * Adapts a connected socket to httplib's Stream with per-request deadlines. AwaitRequest starts
 * two clocks: reads must finish by requestDeadline_ and writes by answerDeadline_. Every wait goes
 * through WaitFor, which polls in short slices so that a stopped listener ends it early. Reads
 * pass through a 4096-byte buffer, so bytes of a pipelined next request stay there for the next
 * AwaitRequest.
 */
#include "route/connection_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantorix::route {

namespace {

// Sets port only for IPv4 and IPv6, and sets ip only when numeric conversion succeeds. Any other
// family leaves both untouched.
void IpAndPort(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
  if (addr.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  } else if (addr.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  } else {
    return;
  }
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) == 0) {
    ip = host;
  }
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, const std::atomic<socket_t>& listener,
                                   ConnectionLimits limits)
    : sock_(sock), listener_(listener), limits_(limits) {
  // Both deadlines start at now, so until AwaitRequest runs, a read on an empty buffer and any
  // write time out at once.
  requestDeadline_ = answerDeadline_ = Clock::now();
}

ConnectionStream::Wait ConnectionStream::WaitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    if (listener_ == INVALID_SOCKET) return Wait::Stopped;
    const auto now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    const auto slice = std::min<Clock::duration>(deadline - now, limits_.stopCheck);
    pollfd p{sock_, events, 0};
    // Example: with 250 ms left and stopCheck at 100 ms, poll waits 100, 100, then 50 ms. A
    // remainder under a millisecond is rounded up to 1, so poll never spins with a zero timeout.
    const int ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
    const int n = poll(&p, 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    // An error or hang-up also ends the wait: the read or write that follows reports it.
    if (n > 0) return Wait::Ready;
  }
}

bool ConnectionStream::AwaitRequest() {
  // Buffered bytes already hold the start of the next request, so no wait is needed.
  if (bufferBegin_ == bufferEnd_ &&
      WaitFor(POLLIN, Clock::now() + limits_.idleWait) != Wait::Ready) {
    return false;
  }
  const auto start = Clock::now();
  requestDeadline_ = start + limits_.requestTime;
  answerDeadline_ = start + limits_.answerTime;
  return true;
}

bool ConnectionStream::is_readable() const {
  return bufferBegin_ < bufferEnd_ || WaitFor(POLLIN, requestDeadline_) == Wait::Ready;
}

bool ConnectionStream::is_writable() const {
  return WaitFor(POLLOUT, std::min(answerDeadline_, Clock::now() + limits_.writeStall)) == Wait::Ready;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (bufferBegin_ == bufferEnd_) {
    if (const Wait w = WaitFor(POLLIN, requestDeadline_); w != Wait::Ready) {
      // Only a timeout marks the connection expired; a stop or a poll failure fails just this
      // read.
      expired_ = expired_ || w == Wait::TimedOut;
      return -1;
    }
    ssize_t n;
    do {
      n = recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // A recv result of 0 is the peer's orderly close and is passed on as the end of the stream.
    if (n <= 0) return n == 0 ? 0 : -1;
    bufferBegin_ = 0;
    bufferEnd_ = static_cast<size_t>(n);
  }
  const size_t n = std::min(size, bufferEnd_ - bufferBegin_);
  std::memcpy(ptr, buffer_ + bufferBegin_, n);
  bufferBegin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (size == 0) return 0;
  for (;;) {
    // Each attempt gets a fresh writeStall window, but never beyond answerDeadline_. A partial
    // send count is returned as is, for the caller to continue from.
    if (WaitFor(POLLOUT, std::min(answerDeadline_, Clock::now() + limits_.writeStall)) != Wait::Ready) {
      return -1;
    }
    const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) IpAndPort(addr, len, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) IpAndPort(addr, len, ip, port);
}

socket_t ConnectionStream::socket() const { return sock_; }

}  // namespace vantorix::route
