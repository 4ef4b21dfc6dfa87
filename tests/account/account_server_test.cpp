// The account server over real HTTP on loopback: sign-in, tokens, history, password change,
// refused bodies and CORS.
#include "account/account_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "account_fixture.h"

namespace vantorix::account {
namespace {

using nlohmann::ordered_json;
using testing::AccountServerFixture;
using testing::Answer;
using testing::FromBase64;

// Each test starts with one root user and one plain user.
class AccountServerTest : public AccountServerFixture {
 public:
  void SetUp() override {
    AccountServerFixture::SetUp();
    alice_ = AddUser("alice", "alice-pw-1", "root");
    bob_ = AddUser("bob", "bob-pw-1");
  }

  // The decoded history of alice, as the page would read it.
  std::string AliceHistory() {
    // Signs in afresh on every call, so it still works after a test has moved the clock; the
    // history field is base64, so it is decoded here.
    Answer a = Query(alice_.userId, TokenOf("alice", alicePassword_));
    EXPECT_EQ(a.code(), 1) << a.message();
    return a.code() == 1 ? FromBase64(a.data()["history"].get<std::string>()) : "<query failed>";
  }

  UserRecord alice_, bob_;
  std::string alicePassword_ = "alice-pw-1";
};

TEST_F(AccountServerTest, SignInAnswersTheUserRecordWithAToken) {
  Answer a = Login("alice", "alice-pw-1");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.code(), 1) << a.message();
  const ordered_json& d = a.data();
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // ordered_json keeps the member order of the body, so this checks the exact field order the
  // server sends.
  EXPECT_EQ(keys, (std::vector<std::string>{"userId", "username", "role", "created_time", "history", "token"}));
  EXPECT_EQ(d["userId"], alice_.userId);
  // The user id must have version-4 UUID form, with "4" as the version digit and 8, 9, a or b as
  // the variant digit.
  EXPECT_TRUE(std::regex_match(alice_.userId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(d["username"], "alice");
  EXPECT_EQ(d["role"], "root");
  EXPECT_TRUE(std::regex_match(d["created_time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(d["history"], "");
  EXPECT_GE(d["token"].get<std::string>().size(), 40u);
  // Both sign-ins happen at the same fake time for the same user, so differing tokens show the
  // token is not built from the user and the time alone.
  EXPECT_NE(d["token"], TokenOf("alice", "alice-pw-1")) << "every sign-in gets its own token";

  // Query answers the same record, without a token.
  Answer q = Query(alice_.userId, d["token"]);
  ASSERT_EQ(q.code(), 1) << q.message();
  // A query must return exactly the sign-in data minus the token.
  ordered_json expected = d;
  expected.erase("token");
  EXPECT_EQ(q.data(), expected);
}

// Every case gets the same message, so the answer never shows whether a name exists; the "Alice"
// case shows names are case-sensitive.
TEST_F(AccountServerTest, SignInRefusesWrongPasswordsAndUnknownNamesAlike) {
  const struct {
    const char* name;
    const char* user;
    const char* password;
  } cases[] = {
      {"wrong password", "alice", "alice-pw-2"},
      {"other user's password", "alice", "bob-pw-1"},
      {"empty password", "alice", ""},
      {"unknown user", "mallory", "alice-pw-1"},
      {"name in other case", "Alice", "alice-pw-1"},
      {"empty name", "", ""},
  };
  for (const auto& c : cases) {
    Answer a = Login(c.user, c.password);
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_EQ(a.code(), 0) << c.name;
    EXPECT_EQ(a.message(), "wrong user name or password") << c.name;
    EXPECT_TRUE(a.body.contains("data") && a.data().is_null()) << c.name;
  }
}

// Every call that names a user needs that user's live token; a refusal changes nothing.
TEST_F(AccountServerTest, CallsNamingAUserNeedThatUsersToken) {
  // Each call type is first sent with each refused header set, then once with alice's live token,
  // which must succeed.
  struct Call {
    const char* name;
    std::function<Answer(AccountServerTest&, const std::string& token)> send;
  };
  // Gives each accepted report a new seconds value, so every send adds a new entry instead of
  // repeating the last one.
  int reportSecond = 0;
  const Call calls[] = {
      {"query", [](AccountServerTest& t, const std::string& tok) { return t.Query(t.alice_.userId, tok); }},
      {"report",
       [&reportSecond](AccountServerTest& t, const std::string& tok) {
         char key[32];
         std::snprintf(key, sizeof key, "2024-05-01_13:45:%02d", reportSecond++);
         return t.Report(t.alice_.userId, key, "3", "dGFzaw==", tok);
       }},
      {"password change",
       [](AccountServerTest& t, const std::string& tok) {
         return t.ChangePassword(t.alice_.userId, "alice-pw-1", tok);  // same password: repeatable
       }},
  };
  for (const Call& call : calls) {
    // This token is made before the clock jumps by exactly kTtl, which is the moment a token stops
    // working; `own` and `bobs` are made after the jump and are live.
    std::string expired = TokenOf("alice", "alice-pw-1");
    now_ += kTtl;
    std::string own = TokenOf("alice", "alice-pw-1");
    std::string bobs = TokenOf("bob", "bob-pw-1");
    // Snapshot taken to check later that none of the refused requests changed the history.
    const std::string before = AliceHistory();

    const struct {
      const char* name;
      httplib::Headers headers;
      std::string message;
    } refusals[] = {
        {"no token", {}, "missing token: sign in first (Authorization: Bearer <token>)"},
        {"another user's token", Auth(bobs), "token belongs to another user"},
        {"expired token", Auth(expired), "token expired: sign in again"},
        {"unknown token", Auth("x" + own.substr(1)), "invalid token: sign in again"},
        {"not a bearer header", {{"Authorization", "Basic " + own}}, "bad Authorization header: expected Bearer <token>"},
    };
    for (const auto& r : refusals) {
      // Resend with the case's headers instead of a bearer token.
      Answer a;
      // The refusals need raw headers such as "Basic ..." or none at all, so the request is built
      // here instead of going through call.send.
      if (std::string(call.name) == "query") {
        a = ToAnswer(Client().Get(("/v1/map/query/" + alice_.userId).c_str(), r.headers));
      } else {
        // The refused report uses its own key and the refused change sets a password, so an
        // accepted refusal would show up in the history or in the sign-in check below.
        ordered_json body = std::string(call.name) == "report"
                                ? ordered_json{{"history", R"({"2024-06-01_00:00:00":"5_eA=="})"}, {"account", "5"},
                                               {"uuid", alice_.userId}}
                                : ordered_json{{"uuid", alice_.userId}, {"password", "stolen"}};
        a = PostRaw("/v1/map/update", body.dump(), r.headers);
      }
      EXPECT_EQ(a.status, 200) << call.name << " / " << r.name;
      EXPECT_EQ(a.code(), 0) << call.name << " / " << r.name;
      EXPECT_EQ(a.message(), r.message) << call.name << " / " << r.name;
    }
    Answer ok = call.send(*this, own);
    EXPECT_EQ(ok.code(), 1) << call.name << ": " << ok.message();
    EXPECT_EQ(Login("alice", "stolen").code(), 0) << call.name << ": a refused password change took effect";
    // The accepted report adds an entry, so the history only stays equal to `before` for the other
    // two calls.
    if (std::string(call.name) != "report") {
      EXPECT_EQ(AliceHistory(), before) << call.name;
    }
  }
}

TEST_F(AccountServerTest, TokenLastsExactlyItsLifetime) {
  std::string token = TokenOf("alice", "alice-pw-1");
  // One second before the lifetime ends the token still works; at exactly kTtl it is expired.
  now_ += kTtl - 1;
  EXPECT_EQ(Query(alice_.userId, token).code(), 1);
  now_ += 1;
  EXPECT_EQ(Query(alice_.userId, token).message(), "token expired: sign in again");
}

TEST_F(AccountServerTest, ReportedEntriesAppearInArrivalOrder) {
  std::string token = TokenOf("alice", "alice-pw-1");
  // Out of date order on purpose: the history keeps the order in which reports arrived.
  const std::vector<std::pair<std::string, std::string>> reports = {
      {"2024-05-03_10:00:00", "12"}, {"2024-05-01_09:30:15", "0"}, {"2024-05-02_23:59:59", "1e+06"}};
  std::string expected = "{";
  for (const auto& [key, size] : reports) {
    Answer a = Report(alice_.userId, key, size, "eyJ0eXBlIjoiMCJ9", token);
    ASSERT_EQ(a.code(), 1) << key << ": " << a.message();
    EXPECT_EQ(a.message(), "history entry added");
    if (expected.size() > 1) expected += ",";
    // The expected text is built by hand to check the exact bytes: arrival order, no spaces, and
    // each value as "size_task".
    expected += "\"" + key + "\":\"" + size + "_eyJ0eXBlIjoiMCJ9\"";
  }
  expected += "}";
  EXPECT_EQ(AliceHistory(), expected);
  // Sign-in answers the same history; bob's stays empty.
  EXPECT_EQ(FromBase64(Login("alice", "alice-pw-1").data()["history"]), expected);
  EXPECT_EQ(Login("bob", "bob-pw-1").data()["history"], "");
}

// Resending the same key with the same value is accepted but adds nothing; a new value under a key
// that is taken gets the suffix " (2)", then " (3)".
TEST_F(AccountServerTest, ReportsWithinOneSecond) {
  std::string token = TokenOf("alice", "alice-pw-1");
  const std::string key = "2024-05-01_13:45:07";
  ASSERT_EQ(Report(alice_.userId, key, "1", "QQ==", token).code(), 1);
  Answer again = Report(alice_.userId, key, "1", "QQ==", token);
  EXPECT_EQ(again.code(), 1);
  EXPECT_EQ(again.message(), "history entry already recorded");
  ASSERT_EQ(Report(alice_.userId, key, "2", "Qg==", token).code(), 1);
  ASSERT_EQ(Report(alice_.userId, key, "3", "Qw==", token).code(), 1);
  EXPECT_EQ(AliceHistory(), R"j({"2024-05-01_13:45:07":"1_QQ==","2024-05-01_13:45:07 (2)":"2_Qg==",)j"
                            R"j("2024-05-01_13:45:07 (3)":"3_Qw=="})j");
}

TEST_F(AccountServerTest, PasswordChangeEndsOtherSessions) {
  std::string elsewhere = TokenOf("alice", "alice-pw-1");
  std::string here = TokenOf("alice", "alice-pw-1");
  std::string bobs = TokenOf("bob", "bob-pw-1");

  // An empty new password is refused before any change is made; the valid change after it keeps
  // the calling session and ends alice's other sessions.
  Answer empty = ChangePassword(alice_.userId, "", here);
  EXPECT_EQ(empty.code(), 0);
  EXPECT_EQ(empty.message(), "the new password must not be empty");

  Answer a = ChangePassword(alice_.userId, "alice-pw-2", here);
  ASSERT_EQ(a.code(), 1) << a.message();
  EXPECT_EQ(Login("alice", "alice-pw-1").code(), 0);
  EXPECT_EQ(Login("alice", "alice-pw-2").code(), 1);
  EXPECT_EQ(Query(alice_.userId, here).code(), 1) << "the session that changed the password goes on";
  EXPECT_EQ(Query(alice_.userId, elsewhere).message(), "invalid token: sign in again");
  EXPECT_EQ(Query(bob_.userId, bobs).code(), 1) << "other users' sessions are untouched";
}

// Every malformed request still gets the envelope with code 0, a message and null data; the status
// is 413 for a body over the size limit and 404 for an unknown path or method, and 200 otherwise.
TEST_F(AccountServerTest, BadBodiesAreAnsweredWithTheEnvelope) {
  std::string token = TokenOf("alice", "alice-pw-1");
  const std::string uuid = alice_.userId;
  const struct {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"login: not JSON", "POST", "/v1/map/login", "{\"username\":", 200},
      {"login: empty body", "POST", "/v1/map/login", "", 200},
      {"login: array", "POST", "/v1/map/login", R"(["alice","alice-pw-1"])", 200},
      {"login: no username", "POST", "/v1/map/login", R"({"password":"alice-pw-1"})", 200},
      {"login: no password", "POST", "/v1/map/login", R"({"username":"alice"})", 200},
      {"login: number password", "POST", "/v1/map/login", R"({"username":"alice","password":1})", 200},
      {"login: null username", "POST", "/v1/map/login", R"({"username":null,"password":"alice-pw-1"})", 200},
      {"login: long password", "POST", "/v1/map/login",
       R"({"username":"alice","password":")" + std::string(5000, 'p') + "\"}", 200},
      {"login: invalid UTF-8", "POST", "/v1/map/login", "{\"username\":\"\xff\xfe\",\"password\":\"x\"}", 200},
      {"login: body too large", "POST", "/v1/map/login", std::string(100 * 1024, ' '), 413},
      {"login: GET", "GET", "/v1/map/login", "", 404},
      {"query: no user id", "GET", "/v1/map/query/", "", 404},
      {"query: two segments", "GET", "/v1/map/query/" + uuid + "/x", "", 404},
      {"update: not JSON", "POST", "/v1/map/update", "uuid=" + uuid, 200},
      {"update: no uuid", "POST", "/v1/map/update", R"({"password":"p"})", 200},
      {"update: number uuid", "POST", "/v1/map/update", R"({"uuid":7,"password":"p"})", 200},
      {"update: neither password nor history", "POST", "/v1/map/update", R"({"uuid":")" + uuid + R"("})", 200},
      {"update: both password and history", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","password":"p","history":"{}","account":"1"})", 200},
      {"update: number password", "POST", "/v1/map/update", R"({"uuid":")" + uuid + R"(","password":5})", 200},
      {"report: history an object", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":{"2024-05-01_13:45:07":"1_a"},"account":"1"})", 200},
      {"report: no account", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":"{\"2024-05-01_13:45:07\":\"1_a\"}"})", 200},
      {"report: history not JSON", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":"{2024","account":"1"})", 200},
      {"report: two entries", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid +
           R"(","history":"{\"2024-05-01_13:45:07\":\"1_a\",\"2024-05-01_13:45:08\":\"1_b\"}","account":"1"})",
       200},
      {"report: bad date key", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":"{\"yesterday\":\"1_a\"}","account":"1"})", 200},
      {"report: value without size", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":"{\"2024-05-01_13:45:07\":\"abc\"}","account":"1"})", 200},
      {"report: account differs", "POST", "/v1/map/update",
       R"({"uuid":")" + uuid + R"(","history":"{\"2024-05-01_13:45:07\":\"1_a\"}","account":"2"})", 200},
      {"unknown path", "POST", "/v1/map/delete", "{}", 404},
  };
  // Each request carries alice's valid token, so a refusal here comes from the body or the route
  // and not from the token check.
  for (const auto& c : cases) {
    httplib::Client client = Client();
    httplib::Result r = std::string(c.method) == "GET"
                            ? client.Get(c.path.c_str(), Auth(token))
                            : client.Post(c.path.c_str(), Auth(token), c.body, "application/json");
    Answer a = ToAnswer(r);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.code(), 0) << c.name;
    EXPECT_FALSE(a.message().empty()) << c.name;
    EXPECT_TRUE(a.body.contains("data") && a.data().is_null()) << c.name;
  }
  EXPECT_EQ(AliceHistory(), "") << "no refused report may have added an entry";
  EXPECT_EQ(Login("alice", "alice-pw-1").code(), 1) << "no refused body may have changed the password";
}

TEST_F(AccountServerTest, CorsAllowsOnlyThePagesOrigins) {
  auto preflight = [this](const std::string& origin) {
    // Preflight as a page would send it before a POST that carries Content-Type and Authorization.
    return Client().Options("/v1/map/update", {{"Origin", origin},
                                               {"Access-Control-Request-Method", "POST"},
                                               {"Access-Control-Request-Headers", "content-type,authorization"}});
  };
  httplib::Result allowed = preflight(kPageOrigin);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 204);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "Content-Type, Authorization");

  httplib::Result foreign = preflight("http://evil.test");
  ASSERT_TRUE(foreign);
  // An origin not on the list must get no Access-Control-Allow-* header of any kind.
  for (const auto& [name, value] : foreign->headers) {
    EXPECT_EQ(name.rfind("Access-Control-Allow", 0), std::string::npos) << name << ": " << value;
  }

  // The page must be able to read refusals too.
  httplib::Result refused = Client().Get(("/v1/map/query/" + alice_.userId).c_str(), {{"Origin", "http://localhost:8080"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "http://localhost:8080");
  httplib::Result fromForeign = Client().Post("/v1/map/login", {{"Origin", "http://evil.test"}},
                                              R"({"username":"alice","password":"alice-pw-1"})", "application/json");
  ASSERT_TRUE(fromForeign);
  EXPECT_FALSE(fromForeign->has_header("Access-Control-Allow-Origin"));
}

TEST_F(AccountServerTest, SecretsStayOutOfTheLogAndTheDatabaseFile) {
  std::string token = TokenOf("alice", "alice-pw-1");
  ASSERT_EQ(ChangePassword(alice_.userId, "Secret-Horse-Battery", token).code(), 1);
  EXPECT_EQ(Login("alice", "wrong-Staple-guess").code(), 0);
  ASSERT_EQ(Query(alice_.userId, token).code(), 1);

  // The library logs after it has answered: wait for the last line.
  std::vector<std::string> lines = LogLines();
  // Four requests were made: the sign-in inside TokenOf, the change, the failed sign-in and the
  // query; the loop waits up to about five seconds for all four log lines.
  for (int i = 0; i < 500 && lines.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = LogLines();
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "POST /v1/map/update 200 127.0.0.1"), lines.end());
  for (const std::string& line : lines) {
    for (const std::string& secret : {token, std::string("alice-pw-1"), std::string("Secret-Horse-Battery"),
                                      std::string("wrong-Staple-guess")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  // The journal and WAL files may not exist; an absent file reads as empty and passes.
  for (const char* file : {"accounts.db", "accounts.db-journal", "accounts.db-wal"}) {
    std::string bytes = testing::ReadFileBytes(dir_ / file);
    // The plain user's password is checked in the database but not in the log, because that user
    // sent no request in this test.
    for (const std::string& secret : {token, std::string("alice-pw-1"), std::string("bob-pw-1"),
                                      std::string("Secret-Horse-Battery")}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file << " holds a secret in clear";
    }
  }
}

TEST_F(AccountServerTest, ConcurrentSignInsAndReports) {
  constexpr int kThreads = 4, kReports = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread signs in with its own token and uses its own day, with the loop index as the
    // seconds, so all 20 keys differ and every report must add its own entry.
    threads.emplace_back([this, t, &failures] {
      std::string token = TokenOf("alice", "alice-pw-1");
      for (int i = 0; i < kReports; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "2024-05-%02d_10:00:%02d", t + 1, i);
        if (Report(alice_.userId, key, std::to_string(i), "dA==", token).code() != 1) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto history = ordered_json::parse(AliceHistory(), nullptr, false);
  ASSERT_TRUE(history.is_object());
  // A total of kThreads * kReports entries shows that concurrent appends to one user's history
  // lost none.
  EXPECT_EQ(history.size(), static_cast<size_t>(kThreads * kReports));
}

}  // namespace
}  // namespace vantorix::account
