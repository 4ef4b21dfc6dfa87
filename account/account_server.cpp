/*
 * Serves the account calls (sign-in, reading a user record, and changing a password or recording a
 * download report) as JSON envelopes over HTTP. Routes() registers one handler per call, each
 * wrapped by Guarded, and adds library hooks for CORS headers, library errors, exceptions and the
 * request log. Every protected call runs Authorize first, which resolves the bearer token to a
 * session in the store and checks it against the user the call names. Each successful call ends
 * with RecordOf, so every success answers the same user record. Bind must come before Serve, and
 * Stop may come from another thread at any time.
 */
#include "account/account_server.h"

#include <chrono>
#include <exception>
#include <thread>

#include "account/bearer.h"
#include "account/cors.h"
#include "account/envelope.h"
#include "account/history.h"
#include "account/secrets.h"

namespace vantorix::account {
namespace {

using nlohmann::ordered_json;

// Request bodies are a few short members; reports carry a task text of some hundred bytes.
constexpr std::size_t kMaxBody = 64 * 1024;
// Both size limits are checked before the password reaches the hasher or the name reaches the
// store.
constexpr std::size_t kMaxPassword = 1024;
constexpr std::size_t kMaxName = 64;

// Expired sessions are kept this long after their end, so that their owner is told "expired"
// rather than "invalid"; after that sign-in removes them.
constexpr std::int64_t kExpiredSessionKeepSeconds = 7 * 24 * 3600;

// Refusals from store failures share this one message and are answered with the default status
// 200, like other refusals.
constexpr const char* kStorageFailed = "account storage failed; try again";

// A JSON object body, or the reason it is not one.
struct Body {
  ordered_json json;
  std::string error;
};

// With exceptions turned off, the parser returns a discarded value on bad JSON instead of
// throwing. The value is then reset so that callers never see a partial parse.
Body ParseBody(const httplib::Request& req) {
  Body b;
  b.json = ordered_json::parse(req.body, nullptr, false);
  if (b.json.is_discarded() || !b.json.is_object()) {
    b.json = ordered_json();
    b.error = "bad body: expected a JSON object";
  }
  return b;
}

// The text member `name`; nullopt (and *error) when it is missing or not a text.
std::optional<std::string> TextMember(const ordered_json& body, const char* name, std::string* error) {
  // The member must be present and a JSON string. A number or null gets the same "must be a text"
  // message as a missing member.
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) {
    *error = std::string("bad body: ") + name + " must be a text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Wraps a handler so that nothing thrown inside leaves it: the caller gets an envelope.
httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> fn) {
  // The handler is moved into the closure, so each route owns its own copy.
  return [fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(req, res);
    } catch (...) {
      // Any exception becomes a 500 envelope, so the client always receives the code/message/data
      // form.
      AnswerFail(res, "internal error", 500);
    }
  };
}

}  // namespace

// Wall-clock seconds from system_clock. Session expiry times stored by Login are compared against
// this clock.
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AccountServer::AccountServer(UserStore& store, PasswordHasher& hasher, ServerSettings settings, Clock clock,
                             RequestLog log)
    : store_(store), hasher_(hasher), settings_(std::move(settings)), clock_(std::move(clock)), log_(std::move(log)) {
  // Routes are registered during construction, so Bind and Serve only ever see a fully configured
  // server.
  Routes();
}

int AccountServer::Bind(const std::string& host, int port) {
  // With port 0 the library picks a free port and returns it, or -1 on failure. A fixed port
  // returns either that port or -1.
  if (port == 0) return http_.bind_to_any_port(host);
  return http_.bind_to_port(host, port) ? port : -1;
}

bool AccountServer::Serve() {
  serving_ = true;
  // When Stop() came first, listening is skipped and the result counts as success. serving_ is set
  // beforehand so that a concurrent Stop() knows to wait for the accept loop.
  bool ok = stopRequested_ ? true : http_.listen_after_bind();
  serving_ = false;
  return ok;
}

void AccountServer::Stop() {
  stopRequested_ = true;
  // The library ignores a stop before its accept loop runs; wait the moment it takes to start.
  while (serving_ && !http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_.stop();
}

void AccountServer::Routes() {
  // Larger bodies make the library set status 413, which the error handler below turns into an
  // envelope.
  http_.set_payload_max_length(kMaxBody);
  // The library's default SO_REUSEPORT would let a second instance share the port (and split
  // the sign-ins between two user files); SO_REUSEADDR alone still allows a quick restart.
  http_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // httplib writes an answer's head and body separately: with Nagle's algorithm the body would
  // wait for the client's delayed ACK, about 40 ms per answer on a kept-alive connection.
  http_.set_tcp_nodelay(true);

  http_.Post("/v1/map/login", Guarded([this](const auto& req, auto& res) { Login(req, res); }));
  // The capture group takes the user id, a single path segment without "/", which Query reads as
  // req.matches[1].
  http_.Get(R"(/v1/map/query/([^/]+))", Guarded([this](const auto& req, auto& res) { Query(req, res); }));
  http_.Post("/v1/map/update", Guarded([this](const auto& req, auto& res) { Update(req, res); }));
  // Preflight requests for any path get the full set of CORS headers and an empty 204 answer, with
  // no authorization check.
  http_.Options(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    AddCorsHeaders(settings_.origins, req, res, true);
    res.status = 204;
  });

  // Every answer, refused and failed ones included, carries the CORS headers, so the page
  // can read the message of a refusal.
  http_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // OPTIONS is skipped because its handler has already added the preflight headers. Adding them
    // here too would duplicate them.
    if (req.method != "OPTIONS") AddCorsHeaders(settings_.origins, req, res, false);
  });

  http_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    // A non-empty body means a handler has already written an envelope, for example a 500 from
    // AnswerFail, so it is left untouched. Only the library's own bare error statuses get an
    // envelope here.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404) {
      AnswerFail(res, "unknown call: " + req.method + " " + req.path, 404);
    } else if (res.status == 413) {
      AnswerFail(res, "bad body: too large", 413);
    } else {
      AnswerFail(res, "bad request", res.status);
    }
    return httplib::Server::HandlerResponse::Handled;
  }));

  // This catches exceptions thrown outside Guarded, such as in the OPTIONS handler.
  http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    AnswerFail(res, "internal error", 500);
  });

  if (log_) {
    http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      try {
        // Only the method, path, status and peer address are logged. Tokens and passwords travel
        // in headers and bodies, so they never reach this line.
        log_(req.method + " " + req.path + " " + std::to_string(res.status) + " " + req.remote_addr);
      } catch (...) {
        // A failed log line must not take the answer down.
      }
    });
  }
}

// The checks run in a fixed order: header present, Bearer form, session known, not expired, same
// user. The first failure decides the message, and Caller is set only when every check passes.
AccountServer::AuthResult AccountServer::Authorize(const httplib::Request& req, const std::string& userId) {
  AuthResult r;
  if (!req.has_header("Authorization")) {
    r.error = "missing token: sign in first (Authorization: Bearer <token>)";
    return r;
  }
  std::optional<std::string> token = BearerToken(req.get_header_value("Authorization"));
  if (!token) {
    r.error = "bad Authorization header: expected Bearer <token>";
    return r;
  }
  // Sessions are looked up by the token's digest, so the store never needs the raw token.
  const std::string digest = TokenDigest(*token);
  Found<Session> session = store_.FindSession(digest);
  if (session.status == StoreStatus::Failed) {
    r.error = kStorageFailed;
    return r;
  }
  if (session.status == StoreStatus::NotFound) {
    r.error = "invalid token: sign in again";
    return r;
  }
  // A session counts as expired from its expiresAt second onward. For example, with expiresAt
  // 1000, a clock reading of 1000 is already refused.
  if (clock_() >= session.value.expiresAt) {
    r.error = "token expired: sign in again";
    return r;
  }
  // A valid token for user A still cannot read or change user B. Query takes the user from the
  // path and Update takes it from "uuid".
  if (session.value.userId != userId) {
    r.error = "token belongs to another user";
    return r;
  }
  // The digest travels with the caller so that ChangePassword can pass it on to the store.
  r.caller = Caller{userId, digest};
  return r;
}

std::optional<ordered_json> AccountServer::RecordOf(const std::string& userId, httplib::Response& res) {
  Found<StoredUser> user = store_.FindById(userId);
  if (user.status != StoreStatus::Ok) {
    // An unknown user and a store failure get different messages, both with status 200.
    AnswerFail(res, user.status == StoreStatus::NotFound ? "unknown user" : kStorageFailed);
    return std::nullopt;
  }
  Found<std::vector<HistoryEntry>> history = store_.History(userId);
  if (history.status != StoreStatus::Ok) {
    AnswerFail(res, kStorageFailed);
    return std::nullopt;
  }
  // ordered_json keeps insertion order, so the answer's members always come in this order.
  ordered_json data = ordered_json::object();
  data["userId"] = user.value.record.userId;
  data["username"] = user.value.record.username;
  data["role"] = user.value.record.role;
  data["created_time"] = user.value.record.createdTime;
  data["history"] = EncodeHistory(history.value);
  return data;
}

void AccountServer::Login(const httplib::Request& req, httplib::Response& res) {
  Body body = ParseBody(req);
  if (!body.error.empty()) return AnswerFail(res, body.error);
  std::string error;
  std::optional<std::string> username = TextMember(body.json, "username", &error);
  // The password is read only when the user name was valid. This leaves in error the message of
  // the first member that failed.
  std::optional<std::string> password = username ? TextMember(body.json, "password", &error) : std::nullopt;
  if (!password) return AnswerFail(res, error);
  if (username->size() > kMaxName || password->size() > kMaxPassword) {
    return AnswerFail(res, "bad body: user name or password too long");
  }

  Found<StoredUser> user = store_.FindByName(*username);
  if (user.status == StoreStatus::Failed) return AnswerFail(res, kStorageFailed);
  std::optional<std::string> hash;
  // For an unknown name, hash stays nullopt and still goes through the same Verify call.
  if (user.status == StoreStatus::Ok) hash = user.value.passwordHash;
  // One message for both, so that sign-in does not tell which user names exist.
  if (!hasher_.Verify(hash, *password)) return AnswerFail(res, "wrong user name or password");

  const std::int64_t now = clock_();
  (void)store_.DropExpiredSessions(now - kExpiredSessionKeepSeconds);
  // Only the digest is stored. The raw token appears once, in this answer.
  const std::string token = NewToken();
  // With the default TTL of 86400, a sign-in at 1,000,000 creates a session valid until 1,086,400.
  if (store_.AddSession(TokenDigest(token), user.value.record.userId, now + settings_.tokenTtlSeconds) !=
      StoreStatus::Ok) {
    return AnswerFail(res, kStorageFailed);
  }
  std::optional<ordered_json> data = RecordOf(user.value.record.userId, res);
  if (!data) return;
  (*data)["token"] = token;
  AnswerOk(res, "signed in", *data);
}

void AccountServer::Query(const httplib::Request& req, httplib::Response& res) {
  // This is the path segment captured by the route's regex.
  const std::string userId = req.matches[1];
  AuthResult auth = Authorize(req, userId);
  if (!auth.caller) return AnswerFail(res, auth.error);
  std::optional<ordered_json> data = RecordOf(userId, res);
  if (data) AnswerOk(res, "ok", *data);
}

void AccountServer::Update(const httplib::Request& req, httplib::Response& res) {
  Body body = ParseBody(req);
  if (!body.error.empty()) return AnswerFail(res, body.error);
  std::string error;
  std::optional<std::string> uuid = TextMember(body.json, "uuid", &error);
  if (!uuid) return AnswerFail(res, error);
  // Only presence is tested here. The member types are checked after authorization, by TextMember.
  const bool hasPassword = body.json.contains("password");
  const bool hasHistory = body.json.contains("history");
  // Exactly one of the two must be present. When both or neither are sent, the call is refused
  // before the token is even looked at.
  if (hasPassword == hasHistory) {
    return AnswerFail(res, hasPassword ? "bad body: send either password or history, not both"
                                       : "bad body: expected password (password change) or history and account "
                                         "(download report)");
  }
  AuthResult auth = Authorize(req, *uuid);
  if (!auth.caller) return AnswerFail(res, auth.error);

  if (hasPassword) {
    std::optional<std::string> password = TextMember(body.json, "password", &error);
    if (!password) return AnswerFail(res, error);
    return ChangePassword(*auth.caller, *password, res);
  }
  std::optional<std::string> history = TextMember(body.json, "history", &error);
  // As in Login, account is read only when history was a text, so error holds the first failure.
  std::optional<std::string> account = history ? TextMember(body.json, "account", &error) : std::nullopt;
  if (!account) return AnswerFail(res, error);
  AddReport(*auth.caller, *history, *account, res);
}

void AccountServer::ChangePassword(const Caller& caller, const std::string& password, httplib::Response& res) {
  // The size limit is checked again here because this path does not pass through Login's checks.
  if (password.empty()) return AnswerFail(res, "the new password must not be empty");
  if (password.size() > kMaxPassword) return AnswerFail(res, "bad body: password too long");
  std::optional<std::string> hash = hasher_.Hash(password);
  // This is the one refusal answered with status 500, because hashing failed on the server side
  // rather than because of the request.
  if (!hash) return AnswerFail(res, "could not change the password; try again", 500);
  // The caller's own token digest is passed to the store together with the new hash.
  if (store_.ChangePassword(caller.userId, *hash, caller.tokenDigest) != StoreStatus::Ok) {
    return AnswerFail(res, kStorageFailed);
  }
  std::optional<ordered_json> data = RecordOf(caller.userId, res);
  if (data) AnswerOk(res, "password changed", *data);
}

void AccountServer::AddReport(const Caller& caller, const std::string& history, const std::string& account,
                              httplib::Response& res) {
  // CheckReport validates both the shape and the contents. Only an accepted entry reaches the
  // store.
  ReportCheck check = CheckReport(history, account);
  if (!check.entry) return AnswerFail(res, "bad history: " + check.error);
  AppendOutcome outcome = store_.AppendHistory(caller.userId, *check.entry);
  // The store reports Conflict when the entry cannot be stored, and it has its own message.
  if (outcome.status == StoreStatus::Conflict) return AnswerFail(res, "too many history entries in one second");
  if (outcome.status != StoreStatus::Ok) return AnswerFail(res, kStorageFailed);
  std::optional<ordered_json> data = RecordOf(caller.userId, res);
  // A report the store already holds still counts as a success, with a different message.
  if (data) AnswerOk(res, outcome.alreadyStored ? "history entry already recorded" : "history entry added", *data);
}

}  // namespace vantorix::account
