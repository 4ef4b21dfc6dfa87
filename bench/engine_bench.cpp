// End-to-end engine throughput and peak memory: one download of W x H tiles at zoom 16 from a
// tile service given by its URL template, into a fresh mapTiles.db in a working directory.
// Prints tiles stored per second, given-up tiles, peak resident memory (VmHWM) and file size.
//
//   engine_bench <template with {x} {y} {z}> <tiles> <maxWorker> <workdir> [stages=1]
// The tile count is rounded to a multiple of 200 (200 columns). The download report goes to an
// in-process account stand-in.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include "common/config.h"
#include "downloader/downloader.h"
#include "support/account_standin.h"

namespace {

using namespace vantorix;

constexpr int64_t kZoom = 16;
constexpr int64_t kX0 = 30000;
constexpr int64_t kY0 = 20000;
constexpr int64_t kColumns = 200;

// Longitude / latitude of the centre of tile column x / row y at kZoom.
std::string Lng(int64_t x) {
  double n = std::ldexp(1.0, kZoom);
  return std::to_string((static_cast<double>(x) + 0.5) / n * 360.0 - 180.0);
}
std::string Lat(int64_t y) {
  double n = std::ldexp(1.0, kZoom);
  double m = std::numbers::pi * (1.0 - 2.0 * (static_cast<double>(y) + 0.5) / n);
  return std::to_string(std::atan(std::sinh(m)) * 180.0 / std::numbers::pi);
}

long PeakRssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int64_t Rows(const std::string& path) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM map0", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: engine_bench <template> <tiles> <maxWorker> <workdir> [stages=1]\n");
    return 2;
  }
  const std::string tpl = argv[1];
  const int64_t rows = std::max<int64_t>(1, std::stoll(argv[2]) / kColumns);
  const int64_t maxWorker = std::stoll(argv[3]);
  const int64_t stages = argc > 5 ? std::stoll(argv[5]) : 1;
  if (::chdir(argv[4]) != 0) {
    std::perror("chdir");
    return 3;
  }
  ::unlink("mapTiles.db");
  ::unlink(".cache");

  testsupport::AccountStandin account;
  common::Cfg.EmberSvr = account.BaseUrl();

  downloader::MapInfo task;
  task.Type = "0";
  task.MinZ = kZoom;
  task.MaxZ = kZoom;
  task.DbPath = "./mapTiles.db";
  task.MinLng = Lng(kX0);
  task.MaxLng = Lng(kX0 + kColumns - 1);
  task.MinLat = Lat(kY0);
  task.MaxLat = Lat(kY0 + rows - 1);
  task.Language = "en";
  downloader::EngineOptions options;
  options.provider = config::ProviderTable{{0, tpl}};

  auto d = downloader::NewDownLoader(task, 512, 512, maxWorker, stages, false, false, options);
  auto count = d->GetTaskInfo();
  if (!count.err.empty()) {
    std::fprintf(stderr, "task refused: %s\n", count.err.c_str());
    return 4;
  }
  pool::Handoff<bool> finish;
  std::thread monitor([&] { finish.Take(); });
  auto t0 = std::chrono::steady_clock::now();
  bool ran = d->Start(finish);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  monitor.join();
  auto [fraction, done, err] = d->GetDownPercent();
  (void)fraction;
  int64_t stored = stages == 1 ? Rows("mapTiles.db") : done;
  std::printf("engine  tiles %lld  maxWorker %lld (%lld workers)  stages %lld  %s  %.2f s  %.0f tiles/s  "
              "stored %lld  given up %lld  peak RSS %.1f MB  file %.0f MB\n",
              static_cast<long long>(count.count), static_cast<long long>(maxWorker),
              static_cast<long long>(maxWorker + 1), static_cast<long long>(stages), ran ? "ran" : "REFUSED", secs,
              static_cast<double>(done) / secs, static_cast<long long>(stored), static_cast<long long>(err),
              PeakRssKiB() / 1024.0, downloader::FileSize("mapTiles.db").value_or(0) / 1e6);
  std::fflush(stdout);
  ::unlink("mapTiles.db");
  ::unlink(".cache");
  return ran && err == 0 ? 0 : 1;
}
