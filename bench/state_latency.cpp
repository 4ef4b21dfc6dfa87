// Measures /v1/state latency with wrk, first on an idle server, then while a download runs at 513
// fetches in flight (work 512) against a loopback tile stand-in. Prints the median and the 99th
// percentile of each and the tiles saved per second during the loaded window.
//
//   build-*/bench/state_latency [seconds=10] [wrk connections=8]
//
// Runs in a fresh temp directory (the download writes mapTiles.db and .cache there). Needs wrk.
#include <httplib.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/config.h"
#include "config/provider.h"
#include "route/base64.h"
#include "route/handler.h"
#include "route/router.h"
#include "support/tile_standin.h"
#include "wrk_run.h"

namespace {

using namespace vantorix;

nlohmann::json State(httplib::Client& cli) {
  auto r = cli.Get("/v1/state");
  return r ? nlohmann::json::parse(r->body)["data"] : nlohmann::json{};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 8;

  std::string tmpl = (std::filesystem::temp_directory_path() / "vx-bench-state-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  std::filesystem::current_path(dir);

  testsupport::TileStandin::Options standinOptions;
  standinOptions.threads = 600;  // one per kept-alive fetch connection
  testsupport::TileStandin tiles(standinOptions);
  common::Cfg.Port = ":0";
  common::Cfg.Url = "http://127.0.0.1";
  common::Cfg.EmberSvr = "http://127.0.0.1:9";  // the report is refused at once
  common::Cfg.GoogleMp = common::Cfg.GoogleMs = common::Cfg.GaodeImg = common::Cfg.GaodeAno = tiles.BaseUrl();
  common::Cfg.Lan = "en";
  config::InitProviders();
  route::handler::InitUser();
  auto server = route::BuildServer(common::Cfg, "");
  const int port = server->bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server->listen_after_bind(); });
  httplib::Client cli("127.0.0.1", port);

  std::cout << "idle server:\n";
  const WrkFigures idle = RunWrk(port, "/v1/state", connections, std::max(2, seconds / 2), "", true);

  // 500 x 400 road-map tiles at zoom 14: far more than the window can fetch.
  const nlohmann::json task = {{"type", "0"}, {"minZ", 14}, {"maxZ", 14}, {"minLng", "10.000000"},
                               {"maxLng", "20.980000"}, {"minLat", "50.000000"}, {"maxLat", "44.600000"},
                               {"lang", "en"}};
  std::string text = task.dump();
  while (route::EncodeBase64(text).find('/') != std::string::npos) text += ' ';
  cli.Post("/v1/optional", R"({"work":512,"cap":512,"task":512,"div":1})", "application/json");
  auto counted = cli.Get("/v1/mapinfo/" + route::EncodeBase64(text));
  const auto total = counted ? nlohmann::json::parse(counted->body)["data"].get<int64_t>() : 0;
  cli.Get("/v1/start/bench");
  while (State(cli)["tiledone"].get<int64_t>() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  std::cout << "during a download of " << total << " tiles at 513 fetches in flight:\n";
  const auto before = State(cli);
  const auto t0 = std::chrono::steady_clock::now();
  const WrkFigures loaded = RunWrk(port, "/v1/state", connections, seconds, "", true);
  const auto after = State(cli);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double tilesPerSec = (after["tiledone"].get<int64_t>() - before["tiledone"].get<int64_t>()) / elapsed;

  std::cout << "\n/v1/state latency        median    p99      requests/s\n";
  std::cout << "  idle                   " << idle.p50 << "  " << idle.p99 << "  " << idle.requestsPerSec << "\n";
  std::cout << "  download (work 512)    " << loaded.p50 << "  " << loaded.p99 << "  " << loaded.requestsPerSec << "\n";
  std::cout << "tiles saved per second during the loaded window: " << static_cast<int64_t>(tilesPerSec)
            << "; still downloading at the end: " << (after["downloading"] == true ? "yes" : "no") << "\n";
  std::cout.flush();

  // The run is still going; leave without tearing down its threads or the stand-in under it.
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(dir, ec);
  std::_Exit(0);
}
