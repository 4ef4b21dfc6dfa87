// The route table: index routes, /ping, redirects of a trailing slash, the not-found answer,
// path parameters of exactly one segment, and the recovery layer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "asset/assets.h"
#include "route/path_pattern.h"
#include "route/router_harness.h"

namespace vantorix::routertest {
namespace {

std::string IndexBytes() { return *asset::Asset("build/index.html").value; }

TEST_F(RouterTest, AnswersOfTheRouteTable) {
  Start();
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;         // checked unless "*"
    std::string contentType;  // checked unless empty
    std::string location;     // checked when the answer redirects
  } cases[] = {
      {"GET", "/ping", 200, R"({"code":1,"message":"pong"})", "application/json; charset=utf-8", ""},
      {"GET", "/", 200, IndexBytes(), "text/html; charset=utf-8", ""},
      {"GET", "/sign", 200, IndexBytes(), "text/html; charset=utf-8", ""},
      {"GET", "/dashboard", 200, IndexBytes(), "text/html; charset=utf-8", ""},
      {"GET", "/dashboard?x=1", 200, IndexBytes(), "text/html; charset=utf-8", ""},
      // A trailing slash too many or too few: 301 for GET, 307 for any other method.
      {"GET", "/ping/", 301, "*", "", "/ping"},
      {"GET", "/ping/?a=1&b=2", 301, "*", "", "/ping?a=1&b=2"},
      // Control bytes of the query must not reach the Location header raw.
      {"GET", "/ping/?a=\x18" "b", 301, "*", "", "/ping?a=%18b"},
      {"GET", "/sign/", 301, "*", "", "/sign"},
      {"POST", "/v1/login/", 307, "*", "", "/v1/login"},
      {"GET", "/v1/state/", 301, "*", "", "/v1/state"},
      {"GET", "/v1/start/abc/", 301, "*", "", "/v1/start/abc"},
      {"GET", "/images", 301, "*", "", "/images/"},
      {"HEAD", "/static/js", 307, "", "", "/static/js/"},
      // Paths without a route, and routes asked with another method: the same 404 text.
      {"GET", "/manifest.json", 404, "404 page not found", "text/plain", ""},
      {"GET", "/logo192.png", 404, "404 page not found", "text/plain", ""},
      {"POST", "/ping", 404, "404 page not found", "text/plain", ""},
      {"PUT", "/v1/optional", 404, "404 page not found", "text/plain", ""},
      {"GET", "/v1/login", 404, "404 page not found", "text/plain", ""},
      {"DELETE", "/", 404, "404 page not found", "text/plain", ""},
      {"HEAD", "/", 404, "", "text/plain", ""},
      {"OPTIONS", "/ping", 404, "404 page not found", "text/plain", ""},
      {"GET", "/v1", 404, "404 page not found", "text/plain", ""},
      // A parameter is exactly one non-empty segment ("/" inside a Base64 task splits it).
      {"GET", "/v1/mapinfo/eyJh/In0=", 404, "404 page not found", "text/plain", ""},
      {"GET", "/v1/mapinfo/", 404, "404 page not found", "text/plain", ""},
      {"GET", "/v1/start//", 404, "404 page not found", "text/plain", ""},
      {"GET", "/pingx", 404, "404 page not found", "text/plain", ""},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.method) + " " + c.target;
    const RawAnswer a = Do(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << name;
    if (c.body != "*") {
      EXPECT_EQ(a.body, c.body) << name;
    }
    if (!c.contentType.empty()) {
      EXPECT_EQ(a.Header("content-type"), c.contentType) << name;
    }
    if (c.status == 301 || c.status == 307) {
      EXPECT_EQ(a.Header("location"), c.location) << name;
    }
  }
}

TEST_F(RouterTest, IconRouteAnswersTheIconFile) {
  Start();
  const RawAnswer a = Do("GET", "/favicon.ico");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("content-type"), "image/x-icon");
  EXPECT_EQ(a.body, *asset::Asset("build/favicon.ico").value);
  const RawAnswer head = Do("HEAD", "/favicon.ico");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(a.body.size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(RouterTest, IndexRoutesWithoutAnEmbeddedPageAnswerNotFound) {
  asset::InitAssets({});
  Start();
  const RawAnswer a = Do("GET", "/");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "404 page not found");
  EXPECT_EQ(Do("GET", "/favicon.ico").status, 404);
}

TEST(PathPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
    std::vector<std::string> params;
  } cases[] = {
      {"/ping", "/ping", true, {}},
      {"/ping", "/ping/", false, {}},
      {"/", "/", true, {}},
      {"/", "", false, {}},
      {"/v1/mapinfo/:info", "/v1/mapinfo/eyJ0eXBlIjoiMCJ9", true, {"eyJ0eXBlIjoiMCJ9"}},
      {"/v1/mapinfo/:info", "/v1/mapinfo/a+b=", true, {"a+b="}},
      {"/v1/mapinfo/:info", "/v1/mapinfo/a/b", false, {}},
      {"/v1/mapinfo/:info", "/v1/mapinfo/", false, {}},
      {"/v1/mapinfo/:info", "/v1/mapinfo", false, {}},
      {"/a/:x/b/:y", "/a/1/b/2", true, {"1", "2"}},
      {"/images/*filepath", "/images/", true, {"/"}},
      {"/images/*filepath", "/images/a/b.png", true, {"/a/b.png"}},
      {"/images/*filepath", "/images", false, {}},
      {"/images/*filepath", "/imagesx/a", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> params;
    EXPECT_EQ(route::MatchPattern(c.pattern, c.path, params), c.match) << c.pattern << " " << c.path;
    if (c.match) {
      EXPECT_EQ(params, c.params) << c.pattern << " " << c.path;
    }
  }
}

TEST_F(RouterTest, HandlersSeeTheRequestBody) {
  Start(LoopbackConfig(), {{"POST", "/echo", [](const httplib::Request& req, httplib::Response& res,
                                                const auto&) { res.set_content(req.body, "text/plain"); }}});
  EXPECT_EQ(Do("POST", "/echo", "Content-Type: application/json\r\n", R"({"div":2})").body,
            R"({"div":2})");
}

TEST_F(RouterTest, PathParametersReachTheHandler) {
  Start(LoopbackConfig(), {{"GET", "/echo/:value",
                            [](const httplib::Request&, httplib::Response& res,
                               const std::vector<std::string>& params) {
                              res.status = 200;
                              res.set_content(params.at(0), "text/plain");
                            }}});
  EXPECT_EQ(Do("GET", "/echo/eyJhIjoxfQ==").body, "eyJhIjoxfQ==");
  EXPECT_EQ(Do("GET", "/echo/a%20b").body, "a b");  // decoded before matching
  // An encoded "/" decodes into a second segment: no route.
  EXPECT_EQ(Do("GET", "/echo/a%2Fb").status, 404);
}

// Captures what the server threads write to standard error.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    std::snprintf(path_, sizeof path_, "/tmp/vx-stderr-XXXXXX");
    const int fd = mkstemp(path_);
    dup2(fd, 2);
    close(fd);
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::ifstream in(path_);
    std::ostringstream ss;
    ss << in.rdbuf();
    unlink(path_);
    return ss.str();
  }

 private:
  int saved_ = -1;
  char path_[64];
};

TEST_F(RouterTest, RecoveryAnswers500AndHidesCredentials) {
  common::Config cfg = LoopbackConfig();
  cfg.Origins = {"http://localhost:5173"};
  Start(cfg,
        {{"GET", "/boom", [](const httplib::Request&, httplib::Response& res, const auto&) {
            res.set_content("half an answer", "application/json");
            throw std::runtime_error("no task to start");
          }},
         {"GET", "/odd", [](const httplib::Request&, httplib::Response&, const auto&) { throw 42; }}});
  StderrCapture capture;
  const RawAnswer a = Do("GET", "/boom?x=1",
                         "Authorization: Bearer s3cret-token\r\nCookie: sid=abc123\r\n"
                         "X-Trace: visible\r\nOrigin: http://localhost:5173\r\n");
  const RawAnswer odd = Do("GET", "/odd");
  const RawAnswer after = Do("GET", "/ping");
  const std::string report = capture.Finish();

  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "");
  EXPECT_FALSE(a.Has("content-type"));
  // The CORS headers set before the handler failed stay.
  EXPECT_EQ(a.Header("access-control-allow-origin"), "http://localhost:5173");
  EXPECT_EQ(odd.status, 500);
  EXPECT_EQ(after.status, 200);  // the server goes on

  EXPECT_NE(report.find("panic recovered"), std::string::npos) << report;
  EXPECT_NE(report.find("GET /boom?x=1 HTTP/1.1"), std::string::npos) << report;
  EXPECT_NE(report.find("no task to start"), std::string::npos) << report;
  EXPECT_NE(report.find("at GET /boom"), std::string::npos) << report;
  EXPECT_NE(report.find("X-Trace: visible"), std::string::npos) << report;
  EXPECT_NE(report.find("Authorization: *"), std::string::npos) << report;
  EXPECT_NE(report.find("Cookie: *"), std::string::npos) << report;
  EXPECT_EQ(report.find("s3cret-token"), std::string::npos) << report;
  EXPECT_EQ(report.find("abc123"), std::string::npos) << report;
  EXPECT_NE(report.find("unknown exception"), std::string::npos) << report;
}

TEST_F(RouterTest, ManySlowClientsDoNotStarvePing) {
  Start();
  // Connections that send nothing hold a server thread each until their read time-out.
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  EXPECT_EQ(Do("GET", "/ping").status, 200);
  for (int fd : idle) close(fd);
}

// Clients that never finish their request, more of them than the server had threads: some send
// nothing, some trickle a header line a byte a second, some send a head with a Content-Length and
// trickle the body. A byte a second defeats a per-read time-out, so only a limit on the request
// as a whole frees their threads; meanwhile /ping must keep answering.
TEST_F(RouterTest, SlowClientsBeyondTheThreadCountDoNotStarvePing) {
  Start();
  using Clock = std::chrono::steady_clock;
  struct Slow {
    const char* kind;
    int fd;
    Clock::time_point closedAt{};
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::pair<const char*, std::string> kinds[] = {
      {"sends nothing", ""},
      {"trickles a header line", "GET /ping HTTP/1.1\r\n" + host + "X-Slow: "},
      {"trickles the body", "POST /v1/login HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n"},
  };
  std::vector<Slow> slow;
  for (int i = 0; i < 60; ++i) {
    for (const auto& [kind, opening] : kinds) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      if (!opening.empty()) send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
      slow.push_back({kind, fd});
    }
  }
  const auto opened = Clock::now();

  httplib::Client cli("127.0.0.1", port_);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  int pings = 0;
  // Past the longest a request may take to arrive (15 s), with room for a loaded machine.
  while (Clock::now() - opened < std::chrono::seconds(22)) {
    const auto asked = Clock::now();
    const auto res = cli.Get("/ping");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(res && res->status == 200) << "ping " << pings << " went unanswered for " << took.count() << " ms";
    EXPECT_LT(took, std::chrono::seconds(5)) << "ping " << pings;
    ++pings;
    for (auto& s : slow) {
      if (s.closedAt != Clock::time_point{}) continue;
      // The server may answer 400 before it closes; read past the answer to see the end.
      char buf[4096];
      ssize_t n;
      while ((n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        s.closedAt = Clock::now();
      } else if (std::string(s.kind) != "sends nothing") {
        send(s.fd, "a", 1, MSG_NOSIGNAL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (const auto& s : slow) {
    EXPECT_NE(s.closedAt, Clock::time_point{}) << "the server still holds a client that " << s.kind;
    close(s.fd);
  }
}

}  // namespace
}  // namespace vantorix::routertest
