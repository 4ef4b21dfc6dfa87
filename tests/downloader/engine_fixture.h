// Helpers for tests that run the engine: a temp working directory, the tile and account
// stand-ins, a template table pointing at the stand-in, the plainly built tile list, a runner
// that plays the progress monitor's part, and read access to the resulting database.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "downloader/downloader.h"
#include "pool/handoff.h"
#include "support/account_standin.h"
#include "support/tile_standin.h"
#include "materialised_list.h"
#include "temp_dir.h"

namespace vantorix::downloader::testing {

inline MapInfo Task(nlohmann::ordered_json type, int64_t minZ, int64_t maxZ, std::string minLng,
                    std::string maxLng, std::string minLat, std::string maxLat, std::string lang = "zh") {
  MapInfo m;
  m.Type = std::move(type);
  m.MinZ = minZ;
  m.MaxZ = maxZ;
  m.DbPath = "./mapTiles.db";
  m.MinLng = std::move(minLng);
  m.MaxLng = std::move(maxLng);
  m.MinLat = std::move(minLat);
  m.MaxLat = std::move(maxLat);
  m.Language = std::move(lang);
  return m;
}

// What the stand-in sees for a tile under StandinProvider.
inline std::string Target(int64_t type, const std::string& z, const std::string& x, const std::string& y) {
  return "/t" + std::to_string(type) + "/" + z + "/" + x + "/" + y + ".png";
}
inline std::string Target(const Tile& t) { return Target(t.TilesType, t.TilesLevel, t.TilesRow, t.TilesCol); }

inline config::ProviderTable StandinProvider(const testsupport::TileStandin& tiles, std::vector<int64_t> types = {0, 1, 2, 3, 4}) {
  config::ProviderTable p;
  for (int64_t t : types) p[t] = tiles.BaseUrl() + "/t" + std::to_string(t) + "/{z}/{x}/{y}.png";
  return p;
}

struct RunOutcome {
  bool returned = false;  // Start's result
  int finishValues = 0;   // values taken from the finish hand-off
  std::string console;
};

// Runs Start on this thread while another thread takes the finish value as the monitor does.
inline RunOutcome RunToEnd(DownLoader& d) {
  RunOutcome out;
  pool::Handoff<bool> finish;
  std::atomic<bool> ended{false};
  std::atomic<int> values{0};
  std::thread monitor([&] {
    while (!ended) {
      if (finish.TakeFor(std::chrono::milliseconds(5))) ++values;
    }
    while (finish.TryTake()) ++values;
  });
  ::testing::internal::CaptureStdout();
  out.returned = d.Start(finish);
  out.console = ::testing::internal::GetCapturedStdout();
  ended = true;
  monitor.join();
  out.finishValues = values;
  return out;
}

struct TileRow {
  int64_t z, y, x, type;
  std::string data;
};

// Read access to a database file; every query failure fails the test.
class Db {
 public:
  explicit Db(const std::string& path = "mapTiles.db") {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
  }
  ~Db() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }

  void Exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }

  // Each row's columns as text ("NULL" for NULL), joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const unsigned char* v = sqlite3_column_text(st, i);
        row += v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

  std::vector<TileRow> Tiles(int64_t n) {
    std::vector<TileRow> rows;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT zoom_level, tile_column, tile_row, tile_type, tile_data FROM map" +
                            std::to_string(n) + " ORDER BY tile_id";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      TileRow r{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                sqlite3_column_int64(st, 3), ""};
      const void* blob = sqlite3_column_blob(st, 4);
      r.data.assign(static_cast<const char*>(blob), static_cast<size_t>(sqlite3_column_bytes(st, 4)));
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

class EngineTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    common::Cfg.EmberSvr = account_.BaseUrl();
  }

  EngineOptions Options(std::vector<int64_t> types = {0, 1, 2, 3, 4}) {
    EngineOptions o;
    o.fetchTimeLimit = std::chrono::seconds(30);  // exact request counts: no attempt may time out under load
    o.reportTimeLimit = std::chrono::milliseconds(2000);
    o.provider = StandinProvider(tiles_, std::move(types));
    return o;
  }

  std::shared_ptr<DownLoader> Make(const MapInfo& task, int64_t dividor, bool recover = false, bool add = false,
                                   int64_t workers = 8, int64_t queue = 16, int64_t pipe = 8) {
    auto d = NewDownLoader(task, pipe, queue, workers, dividor, recover, add, Options());
    TaskCount count = d->GetTaskInfo();
    EXPECT_EQ(count.err, "");
    return d;
  }

  testsupport::TileStandin tiles_;
  testsupport::AccountStandin account_;
};

}  // namespace vantorix::downloader::testing
