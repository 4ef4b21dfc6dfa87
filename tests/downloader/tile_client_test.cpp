// TileClient against the tile stand-in: every fetch outcome, the wire headers, proxies, reuse.
#include "downloader/tile_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/raw_http_capture.h"
#include "support/tile_standin.h"

namespace vantorix::downloader {
namespace {

using testsupport::Fault;
using testsupport::FaultSpec;
using testsupport::TileStandin;
using namespace std::chrono_literals;

// Each case gets its own path under /case/<i>/, so a fault set for one case never touches another
// and each path's request count starts at zero. Answers that arrive but carry nothing usable (an
// empty 200, a 404, a 500) all yield the kEmptyData text. Transport failures yield some other
// non-empty text.
TEST(TileClientTest, FetchOutcomes) {
  TileStandin tiles;
  // Generous: no case here should reach the limit, and sanitizer builds under load are slow.
  TileClient client(15s);
  struct Case {
    const char* name;
    std::optional<FaultSpec> fault;
    bool ok;
    const char* error;  // expected error text when not ok; nullptr: any non-empty error but "数据为空"
  };
  const std::vector<Case> cases = {
      {"plain 200", std::nullopt, true, ""},
      {"200 empty body", FaultSpec{Fault::kEmptyOk}, false, kEmptyData},
      {"404 with body", FaultSpec{Fault::kNotFound}, false, kEmptyData},
      {"500", FaultSpec{Fault::kStatus500}, false, kEmptyData},
      {"gzip decoded", FaultSpec{Fault::kGzip}, true, ""},
      {"deflate (zlib) decoded", FaultSpec{Fault::kDeflate}, true, ""},
      {"deflate (raw) decoded", FaultSpec{Fault::kRawDeflate}, true, ""},
      {"1 redirect followed", FaultSpec{.kind = Fault::kRedirect, .redirects = 1}, true, ""},
      {"10 redirects followed", FaultSpec{.kind = Fault::kRedirect, .redirects = 10}, true, ""},
      {"11 redirects refused", FaultSpec{.kind = Fault::kRedirect, .redirects = 11}, false, nullptr},
      {"connection dropped mid-body", FaultSpec{Fault::kResetMidBody}, false, nullptr},
      {"slow within the limit", FaultSpec{.kind = Fault::kTrickle, .duration = 300ms}, true, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The query string is part of the target, so faults, bodies and counts are keyed on it too.
    std::string target = "/case/" + std::to_string(i++) + "/7/8.png?k=v";
    if (c.fault) tiles.SetFault(target, *c.fault);
    FetchResult r = client.Fetch(tiles.BaseUrl() + target);
    EXPECT_EQ(r.Ok(), c.ok) << c.name << ": " << r.Error;
    if (c.ok) {
      EXPECT_TRUE(r.Body == TileStandin::BodyFor(target)) << c.name << ": body differs";
    } else {
      EXPECT_TRUE(r.Body.empty()) << c.name;
      if (c.error != nullptr) {
        EXPECT_EQ(r.Error, c.error) << c.name;
      } else {
        EXPECT_NE(r.Error, kEmptyData) << c.name;
        EXPECT_FALSE(r.Error.empty()) << c.name;
      }
    }
    // There is one request per path even when the fetch fails, because Fetch sends the path once.
    EXPECT_EQ(tiles.Requests(target), 1) << c.name;
  }
}

// The faults run for 5s against a 400ms limit, and the 4s bound leaves room for slow builds. The
// trickle case keeps bytes flowing, so passing it shows the limit covers the whole request and not
// only silence between reads.
TEST(TileClientTest, GivesUpAtTheTimeLimitWhetherTheServiceIsSilentOrTrickles) {
  TileStandin tiles;
  TileClient client(400ms);
  for (Fault kind : {Fault::kStall, Fault::kTrickle}) {
    std::string target = kind == Fault::kStall ? "/stall.png" : "/trickle.png";
    tiles.SetFault(target, FaultSpec{.kind = kind, .duration = 5s});
    auto t0 = std::chrono::steady_clock::now();
    FetchResult r = client.Fetch(tiles.BaseUrl() + target);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(r.Ok()) << target;
    EXPECT_NE(r.Error, kEmptyData) << target;
    EXPECT_LT(took, 4s) << target << ": the limit did not end the request";
  }
}

TEST(TileClientTest, RefusesUrlsWithoutSchemeOrHostWithoutTraffic) {
  TileStandin tiles;
  TileClient client(1s);
  const std::string hostPort = "127.0.0.1:" + std::to_string(tiles.Port());
  // The list holds an empty text, a bare path, host and port without a scheme (in two forms), a
  // scheme with no host, and a file URL. Each must fail before any connection is made.
  for (const std::string& url : {std::string(), std::string("/t/1/2/3.png"), hostPort + "/t/1/2/3.png",
                                 "localhost:" + std::to_string(tiles.Port()) + "/x", std::string("http://"),
                                 std::string("file:///etc/hostname")}) {
    FetchResult r = client.Fetch(url);
    EXPECT_FALSE(r.Ok()) << "'" << url << "'";
    EXPECT_NE(r.Error, kEmptyData) << "'" << url << "'";
  }
  EXPECT_EQ(tiles.TotalRequests(), 0);
}

// RawHttpCapture records each request head as received. Comparing the header lines as a list
// checks names, values and order, and that nothing else is sent.
TEST(TileClientTest, SendsExactlyTheBrowserHeadersInOrder) {
  testsupport::RawHttpCapture capture("tile-bytes");
  TileClient client(15s);
  FetchResult r = client.Fetch(capture.BaseUrl() + "/vt?x=1&y=2&z=3");
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(r.Body, "tile-bytes");
  auto heads = capture.Heads();
  ASSERT_EQ(heads.size(), 1u);
  // The request line must carry the path and query unchanged.
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /vt?x=1&y=2&z=3 HTTP/1.1");
  const std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(capture.Port()),
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
      "application/signed-exchange;v=b3;q=0.9",
      "Accept-Encoding: gzip, deflate",
      "Accept-Language: zh,en-US;q=0.9,en;q=0.8,zh-CN;q=0.7",
      "Cache-Control: max-age=0",
      "Connection: Keep-Alive",
      "Upgrade-Insecure-Requests: 1",
      "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/84.0.4147.125 Safari/537.36",
  };
  EXPECT_EQ(testsupport::HeaderLines(heads[0]), expected);
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvGuard() {
    // Guards are destroyed in reverse order of declaration. Each one puts back the value it saw,
    // or removes a variable that was unset before.
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Only the pointer is kept. The callers pass string literals, which outlive the guard.
  const char* name_;
  std::optional<std::string> old_;
};

// Each proxy points at port 1 on the loopback address, and both no_proxy forms are empty so no
// host is exempted. A client that honoured these variables could not reach the service.
TEST(TileClientTest, IgnoresProxyEnvironment) {
  TileStandin tiles;
  // A proxy that refuses every connection: a fetch through it would fail.
  EnvGuard a("http_proxy", "http://127.0.0.1:1");
  EnvGuard b("HTTP_PROXY", "http://127.0.0.1:1");
  EnvGuard c("https_proxy", "http://127.0.0.1:1");
  EnvGuard d("ALL_PROXY", "http://127.0.0.1:1");
  EnvGuard e("all_proxy", "http://127.0.0.1:1");
  EnvGuard f("no_proxy", "");
  EnvGuard g("NO_PROXY", "");
  TileClient client(15s);
  FetchResult r = client.Fetch(tiles.BaseUrl() + "/p/1.png");
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(tiles.Requests("/p/1.png"), 1);
}

// Eight threads make 40 fetches each, 320 requests in all, through one shared client. Every path
// is distinct, so each body can be checked against its own request.
TEST(TileClientTest, ConcurrentWorkersShareKeptAliveConnections) {
  TileStandin tiles;
  TileClient client(5s);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string target = "/c/" + std::to_string(w) + "/" + std::to_string(i) + ".png";
        FetchResult r = client.Fetch(tiles.BaseUrl() + target);
        if (!r.Ok() || r.Body != TileStandin::BodyFor(target)) ++bad;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // Every fetch reached the service exactly once.
  EXPECT_EQ(tiles.TotalRequests(), kThreads * kPerThread);
  // Each request in flight needs its own connection; beyond that they are reused.
  EXPECT_LE(tiles.Connections(), kThreads);
}

}  // namespace
}  // namespace vantorix::downloader
