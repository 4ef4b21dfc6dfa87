// RouteHammer: many client threads asking a server's routes as fast as it answers, half on
// kept-alive connections and half on a fresh connection per request, plus requests the server
// must refuse, written raw. Every answer's status must be the one the route gave before the load
// (its baseline); anything else is counted and the first few are kept for the report.
// Start/Stop from one thread; the figures from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vantorix::loadtest {

// One raw request on a fresh connection; the status of the answer, 0 when none came within 10 s.
inline int RawStatus(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string head;
    char buf[4096];
    for (ssize_t n; head.size() < 12 && (n = recv(fd, buf, sizeof buf, 0)) > 0;) head.append(buf, static_cast<size_t>(n));
    if (head.size() >= 12 && head.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(head.substr(9, 3).c_str());
  }
  close(fd);
  return status;
}

struct HammerRoute {
  std::string name;
  std::string method;  // "GET", "POST", or "RAW" (target is then the whole request)
  std::string target;
  std::string body;
  int baseline = 0;  // the status before the load
};

// The routes a load test asks; none of them changes the task or the user record.
inline std::vector<HammerRoute> ReadOnlyRoutes(int port) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  return {
      {"ping", "GET", "/ping", ""},
      {"state", "GET", "/v1/state", ""},
      {"confirm", "GET", "/v1/confirm", ""},
      {"index page", "GET", "/", ""},
      {"sign page", "GET", "/sign", ""},
      {"icon", "GET", "/favicon.ico", ""},
      {"script folder", "GET", "/static/js/", ""},
      {"trailing slash", "GET", "/ping/", ""},
      {"no route", "GET", "/no/such/page", ""},
      {"wrong method", "POST", "/v1/state", "{}"},
      {"bad request line", "RAW", "NONSENSE\r\n\r\n", ""},
      {"bad header", "RAW", "GET /ping HTTP/1.1\r\n" + host + "no colon here\r\n\r\n", ""},
      {"request line too long", "RAW", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", ""},
  };
}

class RouteHammer {
 public:
  RouteHammer(int port, std::vector<HammerRoute> routes, int threads)
      : port_(port), routes_(std::move(routes)), threads_(threads) {}
  ~RouteHammer() { Stop(); }
  RouteHammer(const RouteHammer&) = delete;
  RouteHammer& operator=(const RouteHammer&) = delete;

  // Asks every route once and keeps its status as the baseline; the names of the routes that
  // gave no answer.
  std::string TakeBaseline() {
    httplib::Client cli("127.0.0.1", port_);
    std::string silent;
    for (auto& r : routes_) {
      r.baseline = Ask(cli, r);
      if (r.baseline == 0) silent += r.name + "; ";
    }
    return silent;
  }
  const std::vector<HammerRoute>& Routes() const { return routes_; }

  void Start() {
    running_ = true;
    for (int i = 0; i < threads_; ++i) {
      workers_.emplace_back([this, i] { Run(i); });
    }
  }
  void Stop() {
    running_ = false;
    for (auto& t : workers_) t.join();
    workers_.clear();
  }

  int64_t Answers() const { return answers_; }
  int64_t Unexpected() const { return unexpected_; }
  std::vector<std::string> Samples() const {
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  int Ask(httplib::Client& cli, const HammerRoute& r) const {
    if (r.method == "RAW") return RawStatus(port_, r.target);
    const httplib::Result res =
        r.method == "POST" ? cli.Post(r.target, r.body, "application/json") : cli.Get(r.target);
    return res ? res->status : 0;
  }

  void Run(int index) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(10, 0);
    // Even threads keep their connection; odd ones open one per request.
    cli.set_keep_alive(index % 2 == 0);
    for (size_t i = static_cast<size_t>(index); running_; ++i) {
      const HammerRoute& r = routes_[i % routes_.size()];
      const int status = Ask(cli, r);
      ++answers_;
      if (status != r.baseline) {
        ++unexpected_;
        std::lock_guard lock(mu_);
        if (samples_.size() < 10) {
          samples_.push_back(r.name + ": " + std::to_string(status) + " instead of " + std::to_string(r.baseline));
        }
      }
    }
  }

  const int port_;
  std::vector<HammerRoute> routes_;  // constant while the workers run
  const int threads_;
  std::atomic<bool> running_{false};
  std::vector<std::thread> workers_;
  std::atomic<int64_t> answers_{0};
  std::atomic<int64_t> unexpected_{0};
  mutable std::mutex mu_;
  std::vector<std::string> samples_;  // guarded by mu_
};

}  // namespace vantorix::loadtest
