// The program under load while it downloads: build/vantorix runs as a child with its tiles on a
// loopback stand-in; many client threads ask its routes, and more slow clients than it once had
// threads hold connections without ever finishing a request. It must keep answering /ping and
// /v1/state, keep its memory bounded, and still finish the download with every tile stored once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "support/program_child.h"
#include "load/route_hammer.h"
#include "load/slow_clients.h"
#include "route/api_harness.h"

namespace vantorix::loadtest {
namespace {

using apitest::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the load lasts, and the liveness bound: an answer later than this means the program
// stopped serving (far above any latency seen, so not a speed check).
constexpr auto kLoadTime = 40s;
constexpr auto kAnswerBound = 5s;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine (256 MB, plus 1 MB per thread) and adds its
// shadow: about 830 MB measured with 330 threads. The bound then only catches runaway growth.
constexpr int64_t kPeakRssBoundKb = 2048 * 1024;
#else
constexpr int64_t kPeakRssBoundKb = 256 * 1024;
#endif

struct Probe {
  int answered = 0;
  int missed = 0;
  Clock::duration slowest{};
  std::string firstMiss;
};

// One request on a fresh connection, as a browser tab that just woke up would send it.
void ProbeOnce(int port, const std::string& path, Probe& p, json* data = nullptr) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(kAnswerBound);
  cli.set_read_timeout(kAnswerBound);
  const auto asked = Clock::now();
  const httplib::Result res = cli.Get(path);
  const auto took = Clock::now() - asked;
  p.slowest = std::max(p.slowest, took);
  if (res && res->status == 200 && took < kAnswerBound) {
    ++p.answered;
    if (data) *data = json::parse(res->body)["data"];
    return;
  }
  ++p.missed;
  if (p.firstMiss.empty()) {
    p.firstMiss = path + ": " + (res ? "status " + std::to_string(res->status) : httplib::to_string(res.error())) +
                  " after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
  }
}

TEST(LoadTest, KeepsAnsweringAndFinishesTheDownloadUnderLoadAndSlowClients) {
  apitest::TempWorkDir dir;
  testsupport::TileStandin tiles;
  testsupport::AccountStandin account;
  common::Cfg.GoogleMp = tiles.BaseUrl();
  config::InitProviders();

  // 3,000 road-map tiles fetched by 8 workers, each tile held 250 ms by the stand-in: about
  // 32 tiles a second, so the download runs for the whole load; lifted afterwards.
  const apitest::TileRect rect{12, 2000, 1300, 2059, 1349};
  tiles.SetFaultForAll({testsupport::Fault::kStall, -1, 1, 250ms});

  testsupport::ProgramChild program(tiles.BaseUrl(), account.BaseUrl(), 0);
  ASSERT_TRUE(program.Ready()) << program.Console();
  const int port = program.Port();
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(30, 0);

  RouteHammer hammer(port, ReadOnlyRoutes(port), 32);
  ASSERT_EQ(hammer.TakeBaseline(), "");
  for (const auto& r : hammer.Routes()) std::cout << "baseline " << r.name << ": " << r.baseline << "\n";

  const httplib::Headers auth = {{"Authorization", "Bearer load-token-41c9"}};
  ASSERT_EQ(apitest::Call(cli, "POST", "/v1/optional", R"({"div":1,"work":8})").status, 200);
  ASSERT_EQ(apitest::Call(cli, "GET", "/v1/mapinfo/" + apitest::TaskTextOf(apitest::TaskJson(rect))).Json()["data"],
            rect.Count());
  ASSERT_EQ(apitest::Call(cli, "GET", "/v1/start/load", "", auth).status, 200);

  SlowClients slow(port, 60);  // 180 in all
  slow.Start();
  hammer.Start();

  Probe probe;
  json state;
  int64_t doneAtStart = -1, doneAtEnd = -1;
  int64_t peakRssKb = 0, peakThreads = 0;
  const auto started = Clock::now();
  while (Clock::now() - started < kLoadTime) {
    ProbeOnce(port, "/ping", probe);
    ProbeOnce(port, "/v1/state", probe, &state);
    if (state.contains("tiledone")) {
      if (doneAtStart < 0) doneAtStart = state["tiledone"].get<int64_t>();
      doneAtEnd = state["tiledone"].get<int64_t>();
    }
    peakRssKb = std::max(peakRssKb, program.Status("VmRSS"));
    peakThreads = std::max(peakThreads, program.Status("Threads"));
    std::this_thread::sleep_for(200ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  hammer.Stop();
  const int64_t slowPeak = slow.PeakHeld();
  slow.Stop();
  const int64_t hwmKb = program.Status("VmHWM");

  std::printf(
      "load: %.0f s, %lld answers from %d client threads (%.0f/s), %lld unexpected; slow clients held at "
      "most %lld at once, %lld closed by the server, %lld refused; probes %d answered, %d missed, slowest %lld ms; "
      "tiles saved during the load %lld; program peak RSS %lld kB (sampled %lld kB), threads at most %lld\n",
      seconds, static_cast<long long>(hammer.Answers()), 32, hammer.Answers() / seconds,
      static_cast<long long>(hammer.Unexpected()), static_cast<long long>(slowPeak),
      static_cast<long long>(slow.ClosedByServer()), static_cast<long long>(slow.ConnectFailures()), probe.answered,
      probe.missed, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(probe.slowest).count()),
      static_cast<long long>(doneAtEnd - doneAtStart), static_cast<long long>(hwmKb),
      static_cast<long long>(peakRssKb), static_cast<long long>(peakThreads));
  std::fflush(stdout);

  EXPECT_EQ(probe.missed, 0) << probe.firstMiss;
  EXPECT_EQ(hammer.Unexpected(), 0) << ::testing::PrintToString(hammer.Samples());
  EXPECT_GT(hammer.Answers(), 1000);
  EXPECT_GE(slowPeak, 150) << "the slow clients should have been held together";
  EXPECT_EQ(slow.ConnectFailures(), 0);
  EXPECT_GT(doneAtEnd, doneAtStart) << "the download should have gone on during the load";
  EXPECT_LT(doneAtEnd, rect.Count()) << "the download should have outlasted the load";
  EXPECT_GT(hwmKb, 0);
  EXPECT_LT(hwmKb, kPeakRssBoundKb);

  // Lift the stall: the download finishes, every tile stored once with the bytes served.
  tiles.ClearFaults();
  const auto until = Clock::now() + 120s;
  json s = apitest::Call(cli, "GET", "/v1/state").Json()["data"];
  while (s["complete"] != true && Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    s = apitest::Call(cli, "GET", "/v1/state").Json()["data"];
  }
  EXPECT_EQ(s["complete"], true) << s;
  EXPECT_EQ(s["tiledone"], rect.Count()) << s;
  EXPECT_EQ(s["tileErr"], 0) << s;
  EXPECT_TRUE(account.WaitForReports(1, 20s));
  EXPECT_TRUE(program.Alive()) << program.Console();
  program.Kill();

  const apitest::StoreSummary store = apitest::SummariseStore("mapTiles.db", tiles.BaseUrl());
  EXPECT_EQ(store.integrity, "ok");
  EXPECT_EQ(store.rows, rect.Count());
  EXPECT_EQ(store.distinct, rect.Count());
  EXPECT_EQ(store.wrongBytes, 0);
}

}  // namespace
}  // namespace vantorix::loadtest
