/*
 * Accepts connections one at a time on a background thread, reads each request up to its blank
 * line, stores that head under mu_ and sends a fixed 200 answer before closing. Heads copies the
 * stored heads for other threads. The destructor sets stop_, which the 20 ms polls notice, then
 * joins the thread.
 */
#include "support/raw_http_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorix::testsupport {

RawHttpCapture::RawHttpCapture(std::string body) : body_(std::move(body)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

RawHttpCapture::~RawHttpCapture() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::vector<std::string> RawHttpCapture::Heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

void RawHttpCapture::Loop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;  // short poll so the destructor is never kept waiting
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    // Reads until the blank line arrives, the peer closes or errors, or the capture stops; a head
    // that never completes is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    if (size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      head.resize(end);
      {
        std::lock_guard lock(mu_);
        heads_.push_back(head);
      }
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                           std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      size_t off = 0;
      while (off < answer.size()) {
        // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE in the test process.
        ssize_t n = ::send(fd, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
    }
    ::close(fd);
  }
}

std::vector<std::string> HeaderLines(const std::string& head) {
  std::vector<std::string> lines;
  // Skips the request line by starting after the first CRLF, so "GET / HTTP/1.1\r\nHost: a\r\nX:
  // b" gives {"Host: a", "X: b"}; a head without CRLF gives none.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 <= head.size()) {
    size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    if (!line.empty()) lines.push_back(line);
    pos = next;
  }
  return lines;
}

}  // namespace vantorix::testsupport
