// The program's capacity while it downloads: build/vantorix runs as a child with its tiles on a
// loopback stand-in (a steady download of 20,000 tiles). wrk then asks /ping and /v1/state over
// many kept-alive connections, first alone and then beside slow clients that hold connections
// without ever finishing a request. Prints requests/s, p99 latency, connections held, slow
// clients held and the program's peak resident memory.
//
//   build-*/bench/load_bench [seconds per run=10] [slow clients per kind=100]
//
// Runs in a fresh temp directory, removed at the end. Needs wrk.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/program_child.h"
#include "load/slow_clients.h"
#include "route/base64.h"
#include "support/account_standin.h"
#include "support/tile_standin.h"
#include "wrk_run.h"

namespace {

using namespace vantorix;
using namespace std::chrono_literals;

nlohmann::json State(httplib::Client& cli) {
  auto r = cli.Get("/v1/state");
  return r ? nlohmann::json::parse(r->body)["data"] : nlohmann::json{};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int slowPerKind = argc > 2 ? std::atoi(argv[2]) : 100;

  std::string tmpl = (std::filesystem::temp_directory_path() / "vx-bench-load-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  std::filesystem::current_path(dir);
  int rc = 0;
  {
    testsupport::TileStandin tiles;
    testsupport::AccountStandin account;
    // 32 workers and 300 ms per tile: about 100 tiles a second, steady for the whole benchmark.
    tiles.SetFaultForAll({testsupport::Fault::kStall, -1, 1, 300ms});
    testsupport::ProgramChild program(tiles.BaseUrl(), account.BaseUrl(), 0);
    if (!program.Ready()) {
      std::cerr << "the program did not start:\n" << program.Console();
      return 1;
    }
    const int port = program.Port();
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);

    // 200 x 100 road-map tiles at zoom 14.
    const nlohmann::json task = {{"type", "0"},           {"minZ", 14},          {"maxZ", 14},
                                 {"minLng", "10.000000"}, {"maxLng", "14.380000"}, {"minLat", "50.000000"},
                                 {"maxLat", "48.600000"}, {"lang", "en"}};
    std::string text = task.dump();
    while (route::EncodeBase64(text).find('/') != std::string::npos) text += ' ';
    cli.Post("/v1/optional", R"({"work":32,"div":1})", "application/json");
    auto counted = cli.Get("/v1/mapinfo/" + route::EncodeBase64(text));
    const auto total = counted ? nlohmann::json::parse(counted->body)["data"].get<int64_t>() : 0;
    cli.Get("/v1/start/bench", {{"Authorization", "Bearer bench"}});
    while (State(cli)["tiledone"].get<int64_t>() == 0) std::this_thread::sleep_for(100ms);
    const int64_t doneBefore = State(cli)["tiledone"].get<int64_t>();
    const auto t0 = std::chrono::steady_clock::now();

    std::printf("# download of %lld tiles running (32 workers, 300 ms per tile at the stand-in)\n",
                static_cast<long long>(total));
    std::printf("%-10s %-11s %-12s %12s %10s %10s  %s\n", "path", "connections", "slow clients", "requests/s",
                "p50", "p99", "errors");
    auto row = [&](const std::string& path, int connections, int64_t slowHeld) {
      const WrkFigures f = RunWrk(port, path, connections, seconds, "--timeout 10s");
      std::printf("%-10s %-11d %-12lld %12s %10s %10s  %s\n", path.c_str(), connections,
                  static_cast<long long>(slowHeld), f.requestsPerSec.c_str(), f.p50.c_str(), f.p99.c_str(),
                  f.errors.empty() ? "none" : f.errors.c_str());
      std::fflush(stdout);
    };
    for (int c : {64, 512, 1000}) {
      row("/ping", c, 0);
      row("/v1/state", c, 0);
    }

    loadtest::SlowClients slow(port, slowPerKind);
    slow.Start();
    while (slow.Held() < 3 * slowPerKind && std::chrono::steady_clock::now() - t0 < 600s) {
      std::this_thread::sleep_for(100ms);
    }
    for (int c : {64, 512, 1000}) {
      row("/ping", c, slow.Held());
      row("/v1/state", c, slow.Held());
    }
    const int64_t slowPeak = slow.PeakHeld();
    const int64_t slowClosed = slow.ClosedByServer();
    slow.Stop();

    const nlohmann::json after = State(cli);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("slow clients: held %lld at most, %lld closed by the server's time limits (then reopened)\n",
                static_cast<long long>(slowPeak), static_cast<long long>(slowClosed));
    std::printf("download: %.0f tiles/s during the runs, still downloading at the end: %s\n",
                (after["tiledone"].get<int64_t>() - doneBefore) / elapsed,
                after["downloading"] == true ? "yes" : "no");
    std::printf("program: peak RSS (VmHWM) %.1f MB, threads now %lld\n", program.Status("VmHWM") / 1024.0,
                static_cast<long long>(program.Status("Threads")));
    if (!program.Alive()) {
      std::cerr << "the program ended during the benchmark:\n" << program.Console();
      rc = 1;
    }
    program.Kill();
  }
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(dir, ec);
  return rc;
}
