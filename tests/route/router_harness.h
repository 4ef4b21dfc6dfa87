// Harness of the router tests: the configured server on a free port of 127.0.0.1 in a temp
// working directory, a raw HTTP/1.1 exchange (the request goes out byte for byte as written),
// and the fixture page tree as the process-wide asset store.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asset/assets.h"
#include "asset/fixture.h"
#include "common/config.h"
#include "route/router.h"

namespace vantorix::routertest {

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case; last one wins
  std::string body;

  std::string Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
  bool Has(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

// Sends one request on a fresh connection ("Connection: close") and reads the whole answer.
// extra holds header lines, each ending in "\r\n"; a Host line is added unless extra has one.
inline RawAnswer Exchange(int port, const std::string& method, const std::string& target,
                          const std::string& extra = "", const std::string& body = "") {
  RawAnswer a;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return a;
  }
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  if (extra.find("Host:") == std::string::npos) {
    req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  req += extra + "Connection: close\r\n";
  // httplib reads a body of a POST, PUT, PATCH or DELETE without a length until the connection
  // ends, so such requests always carry one (browsers do the same).
  const bool bodyMethod =
      method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
  if ((!body.empty() || bodyMethod) && extra.find("Content-Length:") == std::string::npos) {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[16384];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  close(fd);

  const size_t headEnd = raw.find("\r\n\r\n");
  if (raw.size() < 12 || headEnd == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < headEnd) {
    const size_t eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    a.headers[name] = value;
    pos = eol + 2;
  }
  a.body = raw.substr(headEnd + 4);
  return a;
}

inline common::Config LoopbackConfig() {
  common::Config cfg;
  cfg.Port = ":0";
  cfg.Url = "http://127.0.0.1";
  cfg.Lan = "en";
  return cfg;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asset::InitAssets(asset::fixture::Table());
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-router-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    logPath_ = (dir_ / "requests.log").string();
  }

  void TearDown() override {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Start(const common::Config& cfg = LoopbackConfig(), std::vector<route::ExtraRoute> extra = {}) {
    server_ = route::BuildServer(cfg, logPath_, std::move(extra));
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    serving_ = std::thread([this] { server_->listen_after_bind(); });
    // httplib's stop() does nothing until the accept loop runs, so a stop right after the start
    // would leave the loop running for ever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void Stop() {
    if (server_) server_->stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();  // closes the request log
  }

  RawAnswer Do(const std::string& method, const std::string& target, const std::string& extra = "",
               const std::string& body = "") {
    return Exchange(port_, method, target, extra, body);
  }

  std::filesystem::path dir_;
  std::string logPath_;
  std::unique_ptr<httplib::Server> server_;
  std::thread serving_;
  int port_ = 0;
};

}  // namespace vantorix::routertest
