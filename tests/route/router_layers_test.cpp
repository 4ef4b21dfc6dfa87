// The layers every request passes: the Host check, CORS and the request log.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "route/cors.h"
#include "route/host_check.h"
#include "route/request_log.h"
#include "route/router_harness.h"

namespace vantorix::routertest {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits on '\n', so a final newline does not add an empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The second argument says whether a Host header was sent, and the port in the host must equal the
// local port. Loopback names and IP literals pass; other names pass only when configured.
TEST(HostCheckTest, OwnNamesOnly) {
  const route::HostCheck check({"127.0.0.1", "tiles.lan"});
  struct Case {
    const char* host;
    int localPort;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", 8080, true},
      {"localhost:8080", 8080, true},
      {"LOCALHOST:8080", 8080, true},
      {"localhost.:8080", 8080, true},
      {"[::1]:8080", 8080, true},
      {"tiles.lan:8080", 8080, true},          // a configured name
      {"192.168.1.20:8080", 8080, true},       // an IP literal cannot be rebound
      {"[fe80::1]:8080", 8080, true},
      {"localhost", 80, true},                 // no port means 80
      {"localhost", 8080, false},
      {"localhost:80", 8080, false},           // another port
      {"evil.example:8080", 8080, false},      // a rebound name
      {"127.0.0.1.evil.example:8080", 8080, false},
      {"localhost.evil.example:8080", 8080, false},
      {"[localhost]:8080", 8080, false},
      {"[::1:8080", 8080, false},
      {"", 8080, false},
  };
  // In every case a Host header is present.
  for (const auto& c : cases) EXPECT_EQ(check.Allows(c.host, true, c.localPort), c.allowed) << c.host;
  EXPECT_TRUE(check.Allows("", false, 8080));  // no Host header at all: not a browser
}

// The host of cfg.Url is added to the allowed names, so "vantorix.local" passes. A foreign name,
// or the wrong port, gets 403.
TEST_F(RouterTest, ForeignHostIsRefused) {
  common::Config cfg = LoopbackConfig();
  cfg.Url = "http://vantorix.local";
  Start(cfg);
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"vantorix.local:" + port, 200},
      {"attacker.example:" + port, 403},
      {"localhost:1", 403},
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", "/ping", "Host: " + c.host + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.host;
  }
  const RawAnswer refused = Do("GET", "/v1/state", "Host: attacker.example:" + port + "\r\n");
  // The refusal comes before routing, so an API path gets the same plain-text body.
  EXPECT_EQ(refused.body, "403 forbidden");
}

// Configures two allowed origins, one written with a trailing slash, before each test starts the
// server.
class CorsTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    common::Config cfg = LoopbackConfig();
    cfg.Origins = {"http://localhost:5173", "http://127.0.0.1:5173/"};
    Start(cfg);
  }
};

// A preflight from an allowed origin answers 204 before routing, even on a path with no route. The
// max age is 43200 s, that is 12 hours.
TEST_F(CorsTest, PreflightOfAnAllowedOriginOnAnyPath) {
  for (const char* path : {"/v1/optional", "/no/such/route"}) {
    const RawAnswer a = Do("OPTIONS", path,
                           "Origin: http://localhost:5173\r\n"
                           "Access-Control-Request-Method: POST\r\n");
    EXPECT_EQ(a.status, 204) << path;
    EXPECT_EQ(a.body, "") << path;
    EXPECT_EQ(a.Header("access-control-allow-origin"), "http://localhost:5173") << path;
    EXPECT_EQ(a.Header("access-control-allow-credentials"), "true") << path;
    EXPECT_EQ(a.Header("access-control-allow-methods"), "GET,PUT,PATCH,POST,DELETE") << path;
    EXPECT_EQ(a.Header("access-control-allow-headers"), "Origin,Authorization,Content-Type") << path;
    EXPECT_EQ(a.Header("access-control-max-age"), "43200") << path;
  }
}

// A simple request gets the allow-origin echo, credentials and the exposed Content-Length header,
// but not the method list, which only preflights get.
TEST_F(CorsTest, AllowedOriginGetsTheAllowHeaders) {
  // The configured entry's trailing slash does not matter.
  for (const char* origin : {"http://localhost:5173", "http://127.0.0.1:5173"}) {
    const RawAnswer a = Do("GET", "/ping", std::string("Origin: ") + origin + "\r\n");
    EXPECT_EQ(a.status, 200) << origin;
    EXPECT_EQ(a.body, R"({"code":1,"message":"pong"})") << origin;
    EXPECT_EQ(a.Header("access-control-allow-origin"), origin) << origin;
    EXPECT_EQ(a.Header("access-control-allow-credentials"), "true") << origin;
    EXPECT_EQ(a.Header("access-control-expose-headers"), "Content-Length") << origin;
    EXPECT_FALSE(a.Has("access-control-allow-methods")) << origin;
  }
}

// A foreign origin gets 403 for every method, and no response header starts with
// "access-control-". The literal origin "null" is refused too.
TEST_F(CorsTest, ForeignOriginIsRefusedWithoutAllowHeaders) {
  for (const char* method : {"GET", "OPTIONS", "POST"}) {
    const RawAnswer a = Do(method, "/v1/login", "Origin: http://evil.example\r\n");
    EXPECT_EQ(a.status, 403) << method;
    for (const auto& [name, value] : a.headers) {
      EXPECT_NE(name.rfind("access-control-", 0), 0u) << method << " " << name;
    }
  }
  EXPECT_EQ(Do("GET", "/ping", "Origin: null\r\n").status, 403);
}

// An Origin equal to the server's own address counts as same-origin and gets no CORS headers, just
// like a request with no Origin.
TEST_F(CorsTest, SameOriginAndNoOriginPassUntouched) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  for (const std::string& extra : {"Origin: " + self + "\r\n", std::string()}) {
    const RawAnswer a = Do("GET", "/ping", extra);
    EXPECT_EQ(a.status, 200) << extra;
    EXPECT_FALSE(a.Has("access-control-allow-origin")) << extra;
  }
}

// "*" allows every origin. Matching ignores case but compares the whole origin, so a longer host
// that only begins with an allowed one is refused.
TEST(CorsPolicyTest, StarAllowsEveryOrigin) {
  const route::CorsPolicy any({"*"});
  EXPECT_TRUE(any.Allows("http://anything.example"));
  const route::CorsPolicy some({"http://a.example"});
  EXPECT_TRUE(some.Allows("HTTP://A.EXAMPLE"));
  EXPECT_FALSE(some.Allows("http://a.example.evil"));
}

// Durations are written with the largest units first. Trailing zeros are dropped from fractions,
// for example 1234567 ns becomes "1.234567ms", and zero is written "0s".
TEST(RequestLogFormatTest, DurationsInTheirShortForm) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {850ns, "850ns"},
      {1500ns, "1.5\u00b5s"},
      {1234567ns, "1.234567ms"},
      {20ms, "20ms"},
      {1500ms, "1.5s"},
      {61s, "1m1s"},
      {3600s, "1h0m0s"},
      {90min + 5s + 250ms, "1h30m5.25s"},
  };
  for (const auto& c : cases) EXPECT_EQ(route::FormatDuration(c.d), c.want) << c.want;
}

TEST(RequestLogFormatTest, LineLayout) {
  // Setting TZ to UTC makes the formatted wall-clock time the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  route::LogEntry e;
  e.end = 1662626027;  // 2022-09-08 08:33:47 UTC
  e.status = 200;
  e.latency = 1500us;
  e.client = "127.0.0.1";
  e.method = "GET";
  e.path = "/v1/state";
  e.query = "a=1";
  EXPECT_EQ(route::FormatLogLine(e),
            std::string(route::kRequestLogTag) +
                " 2022/09/08 - 08:33:47 | 200 | " + std::string(8, ' ') +
                "1.5ms |       127.0.0.1 | GET      "
                "\"/v1/state?a=1\"\n");

  e.status = 404;
  e.latency = 75s + 123ms;  // above a minute: whole seconds
  e.client = "2001:db8::1234:5678";
  e.method = "OPTIONS";
  e.path = "/say \"hi\"\n";
  e.query = "";
  e.errors = "Error #01: boom\n";
  // A client longer than 15 columns is not cut. Quotes and the newline in the path are escaped,
  // and the error text follows the line.
  EXPECT_EQ(route::FormatLogLine(e),
            std::string(route::kRequestLogTag) +
                " 2022/09/08 - 08:33:47 | 404 | " + std::string(8, ' ') +
                "1m15s | 2001:db8::1234:5678 | OPTIONS  "
                "\"/say \\\"hi\\\"\\n\"\nError #01: boom\n");

  e.latency = 2500ns;  // the micro sign counts as one column
  const std::string line = route::FormatLogLine(e);
  EXPECT_NE(line.find("| " + std::string(8, ' ') + "2.5\u00b5s |"), std::string::npos) << line;
}

// umask is cleared around Start so that the file mode shows exactly the 0666 the server asks for.
// The second Start empties the log left by the first.
TEST_F(RouterTest, RequestLogIsCreatedForEveryoneAndTruncatedAtStart) {
  const mode_t previous = umask(0);
  Start();
  umask(previous);
  struct stat st {};
  ASSERT_EQ(stat(logPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  Do("GET", "/ping");
  Stop();
  EXPECT_NE(ReadFile(logPath_), "");
  Start();
  EXPECT_EQ(ReadFile(logPath_), "");
}

// The logged client is the first X-Forwarded-For address, or X-Real-IP. The POST to "/v1/login/"
// is logged with status 307.
TEST_F(RouterTest, RequestLogGetsOneLinePerRequestInOrder) {
  Start();

  Do("GET", "/ping?probe=1");
  Do("GET", "/nope", "X-Forwarded-For: 10.1.2.3, 10.0.0.1\r\n");
  Do("POST", "/v1/login/", "X-Real-IP: 10.9.8.7\r\n");
  Stop();

  const std::vector<std::string> lines = Lines(ReadFile(logPath_));
  ASSERT_EQ(lines.size(), 3u) << ReadFile(logPath_);
  struct Want {
    const char* status;
    const char* client;
    const char* method;
    const char* target;
  } want[] = {{"200", "127.0.0.1", "GET    ", "\"/ping?probe=1\""},
              {"404", "10.1.2.3", "GET    ", "\"/nope\""},
              {"307", "10.9.8.7", "POST   ", "\"/v1/login/\""}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // "<tag> YYYY/MM/DD - hh:mm:ss | sss | <13> | <15> | <method 7>  <target>"
    const std::string tag = std::string(route::kRequestLogTag) + " ";
    ASSERT_EQ(l.rfind(tag, 0), 0u) << l;
    // The time field "YYYY/MM/DD - hh:mm:ss" is 21 characters long.
    const std::string when = l.substr(tag.size(), 21);
    EXPECT_TRUE(when[4] == '/' && when[7] == '/' && when.substr(10, 3) == " - " && when[15] == ':' &&
                when[18] == ':')
        << l;
    std::string rest = l.substr(tag.size() + 21);
    EXPECT_EQ(rest.substr(0, 9), std::string(" | ") + want[i].status + " | ") << l;
    rest = rest.substr(9);
    const size_t bar = rest.find(" | ");
    ASSERT_NE(bar, std::string::npos) << l;
    // The latency field holds leading spaces, then the value running straight up to the " | " bar,
    // so it is right-aligned with no trailing spaces.
    EXPECT_EQ(bar, rest.find_first_not_of(' ') + (rest.substr(rest.find_first_not_of(' '), bar - rest.find_first_not_of(' '))).size()) << l;
    rest = rest.substr(bar + 3);
    const std::string client = rest.substr(0, 15);
    // The client is right-aligned in 15 columns.
    EXPECT_EQ(client, std::string(15 - std::strlen(want[i].client), ' ') + want[i].client) << l;
    EXPECT_EQ(rest.substr(15), std::string(" | ") + want[i].method + "  " + want[i].target) << l;
  }
}

// The log directory does not exist, so the log file cannot be created; the server still starts and
// answers without it.
TEST_F(RouterTest, RequestLogThatCannotBeCreatedIsLostSilently) {
  logPath_ = (dir_ / "missing-dir" / "requests.log").string();
  Start();
  EXPECT_EQ(Do("GET", "/ping").status, 200);
}

}  // namespace
}  // namespace vantorix::routertest
