// RawHttpCapture: a minimal HTTP server on 127.0.0.1 (free port) that keeps each request head
// exactly as received (header order and spelling included) and answers 200 with a fixed body,
// closing the connection. For tests of what a client puts on the wire. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorix::testsupport {

class RawHttpCapture {
 public:
  explicit RawHttpCapture(std::string body);
  ~RawHttpCapture();
  RawHttpCapture(const RawHttpCapture&) = delete;
  RawHttpCapture& operator=(const RawHttpCapture&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Request heads received so far (request line and header lines, up to the blank line).
  std::vector<std::string> Heads() const;

 private:
  void Loop();

  // Constant after construction.
  std::string body_;
  int listenFd_ = -1;
  int port_ = 0;

  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;  // guarded by mu_
  std::thread thread_;
};

// The header lines of a request head ("Name: value"), in order, without the request line.
std::vector<std::string> HeaderLines(const std::string& head);

}  // namespace vantorix::testsupport
