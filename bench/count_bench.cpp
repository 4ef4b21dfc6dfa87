// Counting benchmark: how long GetTaskInfo takes for tasks of 10^3 to 10^12 tiles (it should
// stay flat), how long the tile at a position takes, and how fast a stage is walked.
//   count_bench            prints one row per task size
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "downloader/downloader.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantorix::downloader::MapInfo;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

MapInfo WholeWorld(int64_t maxZ) {
  MapInfo m;
  m.Type = "2";
  m.MinZ = 0;
  m.MaxZ = maxZ;
  m.DbPath = "./mapTiles.db";
  m.MinLng = "-180";
  m.MaxLng = "180";
  m.MinLat = "85.0511";
  m.MaxLat = "-85.0511";
  m.Language = "zh";
  return m;
}

}  // namespace

int main() {
  std::printf("%-8s %16s %14s %14s %16s\n", "maxZ", "tiles", "count_us", "tile_at_us", "walk_Mtiles/s");
  for (int64_t maxZ : {4, 6, 8, 10, 12, 14, 16, 18, 19}) {
    // The options the page uses by default; the cache file is read from the working directory.
    auto d = vantorix::downloader::NewDownLoader(WholeWorld(maxZ), 512, 512, 128, 20, false, false);
    std::vector<double> counts;
    int64_t tiles = 0;
    for (int rep = 0; rep < 200; ++rep) {
      auto t0 = Clock::now();
      tiles = d->GetTaskInfo().count;
      counts.push_back(Micros(Clock::now() - t0));
    }
    std::sort(counts.begin(), counts.end());

    const auto& list = d->Tiles();
    std::vector<double> lookups;
    volatile size_t sink = 0;
    for (int rep = 0; rep < 200; ++rep) {
      const int64_t pos = tiles / 200 * rep + rep;
      auto t0 = Clock::now();
      sink = sink + list.At(std::min(pos, tiles - 1)).TilesCol.size();
      lookups.push_back(Micros(Clock::now() - t0));
    }
    std::sort(lookups.begin(), lookups.end());

    const int64_t walkLen = std::min<int64_t>(tiles, 2'000'000);
    auto t0 = Clock::now();
    auto cursor = list.Walk(tiles / 2 - walkLen / 2, tiles / 2 + walkLen / 2);
    int64_t walked = 0;
    while (auto t = cursor.Next()) walked += t->TilesType >= 0;
    const double walkRate = walked / Micros(Clock::now() - t0);

    std::printf("%-8lld %16lld %14.2f %14.2f %16.2f\n", static_cast<long long>(maxZ),
                static_cast<long long>(tiles), counts[counts.size() / 2], lookups[lookups.size() / 2], walkRate);
  }
  std::printf("count_us and tile_at_us are medians of 200 calls; walk covers up to 2e6 tiles mid-list.\n");
  return 0;
}
