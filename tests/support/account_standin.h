// AccountStandin: the account server's download-report endpoint on 127.0.0.1 (free port).
// POST /v1/map/update is recorded (body and headers) and answered {"code":1,"message":"success"};
// SetHang(true) makes it hold every answer until SetHang(false) or destruction, for time-limit
// tests. All methods are thread-safe.
//
//   AccountStandin account;
//   Cfg.EmberSvr = account.BaseUrl();
//   ... run ...
//   ASSERT_TRUE(account.WaitForReports(1, std::chrono::seconds(5)));
//   auto body = nlohmann::json::parse(account.Reports()[0].body);
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

namespace vantorix::testsupport {

class AccountStandin {
 public:
  struct Report {
    std::string body;
    httplib::Headers headers;  // case-insensitive lookup: headers.find("authorization")
  };

  AccountStandin();
  ~AccountStandin();
  AccountStandin(const AccountStandin&) = delete;
  AccountStandin& operator=(const AccountStandin&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>", no trailing slash

  std::vector<Report> Reports() const;
  // True once at least n reports have arrived; false when limit passes first.
  bool WaitForReports(size_t n, std::chrono::milliseconds limit) const;
  void SetHang(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorix::testsupport
