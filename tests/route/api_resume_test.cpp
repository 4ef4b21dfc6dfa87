// Resume through the API after the program was killed: build/vantorix runs as a child process in
// a temp directory with its own config.yaml, is killed with SIGKILL in the middle of a stage, and
// a second program resumes the task with `rec` set.
#include <gtest/gtest.h>

#include "route/api_harness.h"
#include "support/program_child.h"

// The tile stand-in serves through the system's httplib, which is not built with ThreadSanitizer:
// when the killed program's connections break mid-answer, TSan sees only the memcpy/memcmp calls
// of that library and none of its own ordering, and reports races inside it. Reports from our
// own code are unaffected.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace vantorix::apitest {
namespace {

// The program child moved to the shared test support, where the fault soak runs it too.
using Program = testsupport::ProgramChild;
using testsupport::ReadAll;

int64_t RowCount(const std::string& file, const std::string& table) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  // Read-write: after a kill the file has a hot journal, which only a writer may roll back.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

TEST(ApiResume, ResumeAfterKillContinuesFromTheCheckpointAndStoresEveryTileOnce) {
  TempWorkDir dir;
  testsupport::TileStandin tiles;
  testsupport::AccountStandin account;
  common::Config cfg;
  cfg.GoogleMp = tiles.BaseUrl();
  config::PROVIDER_EN = config::BuildProviderEN(cfg);

  const TileRect rect{12, 2000, 1300, 2039, 1329};  // 1200 tiles, 4 stages of 300
  const std::string text = TaskTextOf(TaskJson(rect));
  const std::string token = "resume-token-7d1e0b";
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  // The tile with the smallest y lies in stage 0 and is given up there; the resumed run keeps
  // counting it from the checkpoint, so it ends at 1 with one tile given up.
  const std::string broken = RoadTarget(tiles.BaseUrl(), rect.x0, rect.y0, rect.z);
  tiles.SetFault(broken, {testsupport::Fault::kNotFound});
  tiles.SetFaultForAll({testsupport::Fault::kStall, -1, 1, 25ms});

  {
    Program first(tiles.BaseUrl(), account.BaseUrl(), 1);
    ASSERT_TRUE(first.Ready()) << first.Console();
    ASSERT_EQ(Call(*first.cli, "POST", "/v1/optional", R"({"div":4,"work":4})").status, 200);
    ASSERT_EQ(Call(*first.cli, "GET", "/v1/mapinfo/" + text).Json()["data"], 1200);
    ASSERT_EQ(Call(*first.cli, "GET", "/v1/start/abc", "", auth).status, 200);
    // Stages 0 and 1 hold 599 saved tiles; kill the program well inside stage 2.
    int64_t done = 0;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (done < 660 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(30ms);
      done = Call(*first.cli, "GET", "/v1/state").Json()["data"]["tiledone"].get<int64_t>();
    }
    first.Kill();
    ASSERT_GE(done, 660);
    // Inspect a copy, so that the resumed program finds the file (and its journal) as the kill
    // left it.
    std::filesystem::create_directory("inspect");
    for (const char* f : {"mapTiles.db", "mapTiles.db-journal"})
      if (std::filesystem::exists(f)) std::filesystem::copy_file(f, std::filesystem::path("inspect") / f);
    const std::string copy = "inspect/mapTiles.db";
    ASSERT_EQ(RowCount(copy, "task1"), 1) << "stage 1 should have ended before the kill";
    ASSERT_EQ(RowCount(copy, "task2"), 0) << "the kill should have come during stage 2 (saved " << done << ")";
    ASSERT_EQ(RowCount(copy, "map0") + RowCount(copy, "map1"), 599);
  }

  tiles.SetFaultForAll({testsupport::Fault::kStall, -1, 1, 2ms});
  Program second(tiles.BaseUrl(), account.BaseUrl(), 2);
  ASSERT_TRUE(second.Ready()) << second.Console();
  ASSERT_EQ(Call(*second.cli, "POST", "/v1/optional", R"({"div":4,"work":4,"rec":true})").status, 200);
  ASSERT_EQ(Call(*second.cli, "GET", "/v1/mapinfo/" + text).Json()["data"], 1200);
  ASSERT_EQ(Call(*second.cli, "GET", "/v1/start/abc", "", auth).status, 200);
  std::this_thread::sleep_for(600ms);
  json s = Call(*second.cli, "GET", "/v1/state").Json()["data"];
  EXPECT_GE(s["tiledone"].get<int64_t>(), 599) << "the count continues from the checkpoint: " << s;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (s["complete"] != true && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    s = Call(*second.cli, "GET", "/v1/state").Json()["data"];
  }
  EXPECT_EQ(s["complete"], true) << s;
  EXPECT_EQ(s["downloading"], false) << s;
  EXPECT_EQ(s["tiledone"], 1199) << s;
  EXPECT_EQ(s["tileErr"], 1) << s;
  EXPECT_DOUBLE_EQ(s["percent"].get<double>(), 1.0) << s;
  EXPECT_EQ(Call(*second.cli, "GET", "/v1/confirm").body.find(token), std::string::npos);
  ASSERT_TRUE(account.WaitForReports(1, 10s));
  second.Kill();

  const StoreSummary store = SummariseStore("mapTiles.db", tiles.BaseUrl());
  EXPECT_EQ(store.integrity, "ok");
  EXPECT_EQ(store.stageTables, 4);
  EXPECT_EQ(store.rows, 1199);
  EXPECT_EQ(store.distinct, 1199);
  EXPECT_EQ(store.wrongBytes, 0);
  EXPECT_NE(ReadAll("console-2.log").find("下载完成"), std::string::npos);

  // The token lives in memory only: not on either console, in the request log, the database or
  // the checkpoint.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadAll(entry.path()).find(token), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(std::filesystem::exists(route::kRequestLogFile));
}

}  // namespace
}  // namespace vantorix::apitest
