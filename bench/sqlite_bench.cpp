// Raw SQLite rate for tile blobs: N blobs of about 15 KB inserted through the tile store's stage
// writer in one transaction (synchronous FULL), then the stage index. Measured per journal mode,
// and with the index over the key columns only, for comparison with the five-column index.
//
//   sqlite_bench [tiles=20000] [dir=/tmp] [rounds=2]
// Rounds repeat every mode, so a noisy moment on a shared machine shows as a spread.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "downloader/tile_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantorix::downloader::FileSize;
using vantorix::downloader::Tile;
using vantorix::downloader::TileStore;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string Blob(int i) {
  // Incompressible-looking bytes, 14-16 KB, like PNG/JPEG tiles.
  std::string b(14336 + (i * 7919) % 2048, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
  for (char& c : b) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return b;
}

void Run(const std::string& dir, const char* mode, int n, bool keyOnlyIndex) {
  std::string path = dir + "/sqlite_bench_" + mode + ".db";
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-journal");
  std::filesystem::remove(path + "-wal");
  TileStore store;
  store.Open(path);
  sqlite3_exec(store.Handle(), (std::string("PRAGMA journal_mode = ") + mode).c_str(), nullptr, nullptr, nullptr);
  store.CreateStageTables(0);
  store.CreateTaskTable();

  Tile t;
  t.TilesLevel = "16";
  t.TilesType = 1;
  auto t0 = Clock::now();
  {
    auto w = store.BeginStage(0);
    for (int i = 0; i < n; ++i) {
      t.TilesCol = std::to_string(20000 + i / 200);
      t.TilesRow = std::to_string(50000 + i % 200);
      t.TilesBinary = Blob(i);
      if (std::string e = w.SaveTile(t); !e.empty()) std::fprintf(stderr, "insert: %s\n", e.c_str());
    }
    w.Finish(n, "v1.0", "2024-01-01 00:00:00", std::string("1"), std::string("0"));
  }
  double insertS = Seconds(t0);
  int64_t sizeNoIndex = FileSize(path).value_or(-1);
  auto t1 = Clock::now();
  if (keyOnlyIndex) {
    sqlite3_exec(store.Handle(), "CREATE INDEX k ON map0 (zoom_level, tile_column, tile_row, tile_type)", nullptr,
                 nullptr, nullptr);
  } else {
    store.CreateStageIndex(0);
  }
  double indexS = Seconds(t1);
  store.Close();
  int64_t size = FileSize(path).value_or(-1);
  std::printf("%-9s %-10s %7d tiles  insert+commit %6.2f s = %7.0f rows/s  index %6.2f s  total %7.0f rows/s  "
              "file %5.0f MB (%5.0f MB before index)\n",
              mode, keyOnlyIndex ? "key-index" : "stage-index", n, insertS, n / insertS, indexS, n / (insertS + indexS),
              size / 1e6, sizeNoIndex / 1e6);
  std::fflush(stdout);
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string dir = argc > 2 ? argv[2] : "/tmp";
  int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  for (int r = 0; r < rounds; ++r) {
    for (const char* mode : {"TRUNCATE", "DELETE", "WAL", "MEMORY"}) Run(dir, mode, n, false);
    Run(dir, "TRUNCATE", n, true);
  }
  return 0;
}
