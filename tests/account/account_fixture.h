// Test helpers for the account server: a temp directory per test and an in-process server on a
// free loopback port with a settable clock, fast password hashing and a captured request log.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/account_server.h"
#include "account/password_hasher.h"
#include "account/user_admin.h"
#include "account/user_store.h"

namespace vantorix::account::testing {

// mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of `tmpl`; on failure the
// expectation fails and an empty path is returned.
inline std::filesystem::path MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vx-account-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A file that cannot be opened reads as an empty string, so a search in it returns npos, as the
// checks on optional journal files rely on.
inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The buffer is sized to the encoded length, which is never shorter than the decoded one; on a
// decode failure the function returns a marker text that cannot equal any expected history.
inline std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not base64>";
  }
  out.resize(len);
  return out;
}

// An answer as the page sees it: the HTTP status and the parsed envelope (null when unreadable).
struct Answer {
  int status = 0;
  nlohmann::ordered_json body;
  httplib::Headers headers;

  // Gives -1 when "code" is missing or is not a number, so a broken answer never matches the 0 or
  // 1 that tests expect.
  int code() const { return body.is_object() && body.contains("code") && body["code"].is_number() ? body["code"].get<int>() : -1; }
  std::string message() const {
    return body.is_object() && body.contains("message") && body["message"].is_string() ? body["message"].get<std::string>() : "";
  }
  // Uses at(), which throws when there is no "data" member; callers check code() or
  // contains("data") first.
  const nlohmann::ordered_json& data() const { return body.at("data"); }
};

class AccountServerFixture : public ::testing::Test {
 public:
  // Token lifetime in seconds, given to the server; tests move `now_` forward by this amount to
  // expire tokens.
  static constexpr std::int64_t kTtl = 3600;
  static constexpr const char* kPageOrigin = "http://127.0.0.1:8080";

  void SetUp() override {
    dir_ = MakeTempDir();
    std::string error;
    store_ = UserStore::Open((dir_ / "accounts.db").string(), &error);
    ASSERT_TRUE(store_) << error;
    hasher_ = std::make_unique<PasswordHasher>(PasswordHasher::Cost::Minimal);
    // The server reads time only through the lambda on `now_`, so tests control expiry, and it
    // hands each log line to the sink, which may run on server threads and therefore locks
    // `logMu_`.
    server_ = std::make_unique<AccountServer>(
        *store_, *hasher_, ServerSettings{{kPageOrigin, "http://localhost:8080"}, kTtl}, [this] { return now_.load(); },
        [this](const std::string& line) {
          std::lock_guard lock(logMu_);
          log_.push_back(line);
        });
    // Binding port 0 lets the system choose a free port; Bind returns it, and a value of 0 or
    // below fails setup.
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    // Serve blocks until Stop, so it runs on its own thread, and TearDown joins that thread.
    serving_ = std::thread([this] { server_->Serve(); });
  }

  // The server is stopped and joined before it is destroyed, and it is destroyed before the store
  // it was given by reference.
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Creates the user in the store directly through CreateUser, without HTTP and without a token.
  UserRecord AddUser(const std::string& name, const std::string& password, const std::string& role = "user") {
    CreateResult r = CreateUser(*store_, *hasher_, name, role, password);
    EXPECT_EQ(r.status, StoreStatus::Ok) << r.error;
    return r.user;
  }

  // With no response the status stays 0 and the body stays null, so code() reads -1; an unparsable
  // body also becomes null.
  static Answer ToAnswer(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.headers = r->headers;
    a.body = nlohmann::ordered_json::parse(r->body, nullptr, false);
    if (a.body.is_discarded()) a.body = nullptr;
    return a;
  }

  static httplib::Headers Auth(const std::string& token) {
    // An empty token sends no Authorization header at all, which is the "missing token" case.
    return token.empty() ? httplib::Headers{} : httplib::Headers{{"Authorization", "Bearer " + token}};
  }

  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }

  Answer PostRaw(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
    return ToAnswer(Client().Post(path.c_str(), headers, body, "application/json"));
  }
  Answer Post(const std::string& path, const nlohmann::ordered_json& body, const std::string& token = "") {
    return PostRaw(path, body.dump(), Auth(token));
  }
  Answer Get(const std::string& path, const std::string& token = "") {
    return ToAnswer(Client().Get(path.c_str(), Auth(token)));
  }

  Answer Login(const std::string& user, const std::string& password) {
    return Post("/v1/map/login", {{"username", user}, {"password", password}});
  }
  // Signs in and returns the token; fails the test when sign-in fails.
  std::string TokenOf(const std::string& user, const std::string& password) {
    Answer a = Login(user, password);
    EXPECT_EQ(a.code(), 1) << a.message();
    return a.code() == 1 ? a.data()["token"].get<std::string>() : std::string();
  }
  Answer Query(const std::string& userId, const std::string& token) { return Get("/v1/map/query/" + userId, token); }
  // The history field is a JSON text holding one object, key to "size_task", and "account" repeats
  // the size; the server refuses a report where the two sizes differ.
  Answer Report(const std::string& userId, const std::string& key, const std::string& size, const std::string& task,
                const std::string& token) {
    nlohmann::ordered_json history{{key, size + "_" + task}};
    return Post("/v1/map/update", {{"history", history.dump()}, {"account", size}, {"uuid", userId}}, token);
  }
  // Same path as Report; a "password" member instead of "history" makes it a password change.
  Answer ChangePassword(const std::string& userId, const std::string& password, const std::string& token) {
    return Post("/v1/map/update", {{"uuid", userId}, {"password", password}}, token);
  }

  // Returns a copy taken under the lock, because server threads may still be appending.
  std::vector<std::string> LogLines() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  std::filesystem::path dir_;
  // Fake clock in seconds, read by the server through the lambda given in SetUp; it moves only
  // when a test moves it.
  std::atomic<std::int64_t> now_{1'700'000'000};
  std::unique_ptr<UserStore> store_;
  std::unique_ptr<PasswordHasher> hasher_;
  std::unique_ptr<AccountServer> server_;
  int port_ = 0;
  std::thread serving_;
  std::mutex logMu_;
  std::vector<std::string> log_;  // guarded by logMu_
};

}  // namespace vantorix::account::testing
