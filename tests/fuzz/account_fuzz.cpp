// The account server's request bodies and headers, through its real handlers: one in-process
// server on a free loopback port with one signed-up user and one live session, reset to that
// state before every input so that an input always does the same. Input: the first byte picks
// the call, the rest is its text.
//   0: POST /v1/map/login, body
//   1: POST /v1/map/update with the session's token, body
//   2: POST /v1/map/update, first line the Authorization header value, the rest the body
//   3: GET /v1/map/query/<rest, percent-encoded> with the session's token
// Every answer must be a readable envelope, and none may be the "internal error" of a handler
// that threw.
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/account_server.h"
#include "account/password_hasher.h"
#include "account/secrets.h"
#include "account/user_store.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"

namespace {

using namespace vantorix::account;

constexpr const char* kUserId = "0b6f0e4c-2f7a-4d2b-9a51-6c8d1e3f4a5b";
constexpr const char* kUserName = "fuzz";
constexpr const char* kPassword = "fuzz-password";
constexpr const char* kToken = "fuzz-token";
constexpr std::int64_t kNow = 1'800'000'000;

class Harness {
 public:
  Harness() : scratch_("account"), hasher_(PasswordHasher::Cost::Minimal) {
    const std::string path = (scratch_.Path() / "accounts.db").string();
    std::string error;
    store_ = UserStore::Open(path, &error);
    FUZZ_CHECK(store_ != nullptr);
    const auto hash = hasher_.Hash(kPassword);
    FUZZ_CHECK(hash.has_value());
    hash_ = *hash;
    FUZZ_CHECK(store_->AddUser({kUserId, kUserName, "user", "2026-01-01 08:00:00"}, hash_) == StoreStatus::Ok);
    FUZZ_CHECK(store_->AddSession(TokenDigest(kToken), kUserId, kNow + 3600) == StoreStatus::Ok);
    // A second connection puts the file back between inputs; the server is idle then.
    FUZZ_CHECK(sqlite3_open(path.c_str(), &reset_) == SQLITE_OK);
    sqlite3_busy_timeout(reset_, 5000);
    FUZZ_CHECK(sqlite3_exec(reset_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK);

    server_ = std::make_unique<AccountServer>(*store_, hasher_, ServerSettings{{"http://127.0.0.1:8080"}, 3600},
                                              [] { return kNow; });
    port_ = server_->Bind("127.0.0.1", 0);
    FUZZ_CHECK(port_ > 0);
    serving_ = std::thread([this] { server_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // A connection per request: the server writes an answer's head and body separately without
    // TCP_NODELAY, so on a kept-alive connection every answer waits out the delayed ACK (~40 ms).
    client_->set_keep_alive(false);
    client_->set_tcp_nodelay(true);
    client_->set_url_encode(false);
    client_->set_connection_timeout(5);
    client_->set_read_timeout(10);
  }

  ~Harness() {
    client_.reset();
    server_->Stop();
    serving_.join();
    server_.reset();
    sqlite3_close(reset_);
    store_.reset();
  }

  void Reset() {
    const std::string sql = "DELETE FROM history; DELETE FROM sqlite_sequence WHERE name = 'history';"
                            "DELETE FROM sessions WHERE token_digest <> '" + TokenDigest(kToken) + "';"
                            "UPDATE users SET password_hash = '" + hash_ + "';";
    FUZZ_CHECK(sqlite3_exec(reset_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
  }

  httplib::Client& Client() { return *client_; }

 private:
  vantorix::fuzz::ScratchDir scratch_;
  PasswordHasher hasher_;
  std::unique_ptr<UserStore> store_;
  std::string hash_;
  sqlite3* reset_ = nullptr;
  std::unique_ptr<AccountServer> server_;
  int port_ = -1;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
};

Harness& TheHarness() {
  static Harness h;
  return h;
}

std::string PercentEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void CheckAnswer(const httplib::Result& r) {
  FUZZ_CHECK(r);  // the server answers every request and stays up
  if (r->status == 500) std::fprintf(stderr, "answer 500: %s\n", r->body.c_str());
  FUZZ_CHECK(r->status != 500);
  const auto body = nlohmann::ordered_json::parse(r->body, nullptr, false);
  FUZZ_CHECK(body.is_object());
  FUZZ_CHECK(body.contains("code") && body["code"].is_number_integer());
  const auto code = body["code"].get<int>();
  FUZZ_CHECK(code == 0 || code == 1);
  FUZZ_CHECK(body.contains("message") && body["message"].is_string());
  if (code == 1) FUZZ_CHECK(r->status == 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Harness& h = TheHarness();
  h.Reset();
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
  switch (data[0] % 4) {
    case 0:
      CheckAnswer(h.Client().Post("/v1/map/login", rest, "application/json"));
      break;
    case 1:
      CheckAnswer(h.Client().Post("/v1/map/update", auth, rest, "application/json"));
      break;
    case 2: {
      const size_t cut = rest.find('\n');
      std::string header = rest.substr(0, cut);
      // A header value cannot hold a line break or NUL on the wire; the client would refuse it.
      for (char& c : header) {
        if (c == '\r' || c == '\0') c = ' ';
      }
      const std::string body = cut == std::string::npos ? "" : rest.substr(cut + 1);
      CheckAnswer(h.Client().Post("/v1/map/update", {{"Authorization", header}}, body, "application/json"));
      break;
    }
    default:
      if (rest.empty()) return 0;  // not this route: the path needs a user id
      CheckAnswer(h.Client().Get(("/v1/map/query/" + PercentEncode(rest)).c_str(), auth));
      break;
  }
  return 0;
}
