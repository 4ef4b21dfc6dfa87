// AccountServer answers the account calls over HTTP: sign-in, the user record with its
// history, password change and download reports, with CORS for the page's origins.
// Handlers run on the HTTP library's connection threads; all shared state is in the store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/password_hasher.h"
#include "account/user_store.h"

namespace vantorix::account {

struct ServerSettings {
  std::vector<std::string> origins;
  std::int64_t tokenTtlSeconds = 24 * 60 * 60;
};

// Seconds since the Unix epoch; replaced in tests to let tokens expire.
using Clock = std::function<std::int64_t()>;
std::int64_t UnixNow();

// Receives one line per request (method, path, status, peer); never bodies or headers.
using RequestLog = std::function<void(const std::string&)>;

class AccountServer {
 public:
  AccountServer(UserStore& store, PasswordHasher& hasher, ServerSettings settings, Clock clock = UnixNow,
                RequestLog log = nullptr);
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  // Binds host:port; port 0 takes a free port. The bound port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when serving failed. Returns at once if Stop() came first.
  bool Serve();
  // Safe from any thread, before, during or after Serve().
  void Stop();

 private:
  struct Caller {
    std::string userId;
    std::string tokenDigest;
  };
  struct AuthResult {
    std::optional<Caller> caller;
    std::string error;
  };

  void Routes();
  void Login(const httplib::Request& req, httplib::Response& res);
  void Query(const httplib::Request& req, httplib::Response& res);
  void Update(const httplib::Request& req, httplib::Response& res);
  void ChangePassword(const Caller& caller, const std::string& password, httplib::Response& res);
  void AddReport(const Caller& caller, const std::string& history, const std::string& account, httplib::Response& res);
  // Checks the bearer token of req against the user the call names.
  AuthResult Authorize(const httplib::Request& req, const std::string& userId);
  // The user record as answered (without token); nullopt with the reason in res otherwise.
  std::optional<nlohmann::ordered_json> RecordOf(const std::string& userId, httplib::Response& res);

  // Constant after construction.
  UserStore& store_;
  PasswordHasher& hasher_;
  const ServerSettings settings_;
  const Clock clock_;
  const RequestLog log_;

  httplib::Server http_;  // thread-safe by itself
  // Atomic: a stop that arrives while Serve() is starting up must not be lost.
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace vantorix::account
