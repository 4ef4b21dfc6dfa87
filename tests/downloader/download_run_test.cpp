/*
 * Runs the tile download engine end to end against the tile and account servers of the EngineTest
 * fixture. A task is turned into a list of tiles and split into dividor stages. Each stage writes
 * a mapN tile table and a taskN summary into mapTiles.db, and a finished run adds a row to the
 * task table, saves a .cache checkpoint and posts a report. The tests cover fault retries and
 * giving up, empty and unwritable stages, template and language choice, add mode offsets and
 * resuming from a checkpoint.
 */
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "config/provider.h"
#include "engine_fixture.h"

namespace vantorix::downloader {
namespace {

using testing::Db;
using testing::EngineTest;
using testing::Materialise;
using testing::RunToEnd;
using testing::Target;
using testing::Task;
using testsupport::Fault;
using testsupport::FaultSpec;
using testsupport::TileStandin;

// The start line the engine prints for zero-based stage k; the text is compared byte for byte with
// the console.
std::string Banner(int64_t k) {
  return "-------------------------第" + std::to_string(k) + "阶段任务开始执行------------------";
}

// Builds the same z/x/y/type key from database rows and from planned tiles so the two can be
// matched.
std::string TileKey(int64_t z, int64_t x, int64_t y, int64_t type) {
  return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + "/" + std::to_string(type);
}

// Zoom 2..4 over a band of Europe and Africa, all three google layers.
MapInfo FaultTask() { return Task("2", 2, 4, "-10", "40", "60", "-10"); }

// A task that yields no tiles does nothing: the run does not return, prints nothing, never signals
// finish, and creates no database or checkpoint.
TEST_F(EngineTest, NoTilesMeansNoRun) {
  auto d = NewDownLoader(Task("9", 3, 4, "0", "10", "10", "0"), 8, 8, 4, 1, false, false, Options());
  EXPECT_EQ(d->GetTaskInfo().count, 0);
  testing::RunOutcome out = RunToEnd(*d);
  EXPECT_FALSE(out.returned);
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(out.finishValues, 0);
  EXPECT_FALSE(std::filesystem::exists("mapTiles.db"));
  EXPECT_FALSE(std::filesystem::exists(".cache"));
}

// A zoom above 30, a negative zoom and zero stages each give a non-empty err and a count of 0, and
// the engine refuses to run.
TEST_F(EngineTest, RefusedTaskReportsWhyAndDoesNotRun) {
  struct Case {
    const char* name;
    MapInfo task;
    int64_t dividor;
  };
  const std::vector<Case> cases = {
      {"zoom beyond 30", Task("0", 3, 31, "0", "10", "10", "0"), 1},
      {"negative zoom", Task("0", -2, 3, "0", "10", "10", "0"), 1},
      {"no stages", Task("0", 3, 4, "0", "10", "10", "0"), 0},
  };
  for (const auto& c : cases) {
    auto d = NewDownLoader(c.task, 8, 8, 4, c.dividor, false, false, Options());
    TaskCount r = d->GetTaskInfo();
    EXPECT_NE(r.err, "") << c.name;
    EXPECT_EQ(r.count, 0) << c.name;
    EXPECT_FALSE(RunToEnd(*d).returned) << c.name;
  }
}

// Faults are assigned by index modulo 9. Some heal after a fixed number of failures (500 three
// times, an empty 200 twice, a reset once). Others are permanent but still deliver the body: gzip,
// deflate, and a redirect with a third field of 2. Only indices that are 7 modulo 9 and odd, that
// is 7, 25, 43 and so on, get a permanent 404 and end up lost.
TEST_F(EngineTest, CompleteRunWithFaultsStoresEveryTileItsOwnBytes) {
  const MapInfo task = FaultTask();
  const std::vector<Tile> want = Materialise(task);
  ASSERT_GT(want.size(), 60u);
  // Faults by position in the list; the ones that never heal are given up.
  std::set<std::string> lost;
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string target = Target(want[i]);
    switch (i % 9) {
      case 1: tiles_.SetFault(target, {Fault::kStatus500, 3}); break;
      case 2: tiles_.SetFault(target, {Fault::kGzip, -1}); break;
      case 3: tiles_.SetFault(target, {Fault::kEmptyOk, 2}); break;
      case 4: tiles_.SetFault(target, {Fault::kResetMidBody, 1}); break;
      case 5: tiles_.SetFault(target, {Fault::kDeflate, -1}); break;
      case 6: tiles_.SetFault(target, {Fault::kRedirect, -1, 2}); break;
      case 7:
        if (i % 2 == 1) {
          tiles_.SetFault(target, {Fault::kNotFound, -1});
          lost.insert(target);
        }
        break;
      default: break;
    }
  }
  const int64_t dividor = 3;
  // The arguments after the task are dividor, recover, add, then the worker, queue and pipe sizes.
  auto d = Make(task, dividor, false, false, /*workers=*/6, /*queue=*/5, /*pipe=*/4);
  d->Uid = "user-1";
  d->BaseStr = "dGFzaw==";
  d->Token = "secret-token";
  ASSERT_EQ(d->TotalTiles(), static_cast<int64_t>(want.size()));

  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.finishValues, 1);
  std::string console;
  // Each stage prints its banner with the completion text on the same line, then one pair of
  // set-task lines follows for the whole run.
  for (int64_t k = 0; k < dividor; ++k) console += Banner(k) + "阶段执行完成\n";
  console += "set task start\nset task success\n";
  EXPECT_EQ(out.console, console);

  const int64_t total = static_cast<int64_t>(want.size());
  const int64_t given = static_cast<int64_t>(lost.size());
  // GetDownPercent returns (fraction, saved, given up). The fraction counts given-up tiles as
  // finished, so it reaches 1.0 even with lost tiles.
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, total - given);
  EXPECT_EQ(err, given);
  EXPECT_DOUBLE_EQ(fraction, 1.0);

  Db db;
  int64_t stored = 0;
  for (int64_t s = 0; s < dividor; ++s) {
    // StageOf gives the half-open [begin, end) range of the tile list that stage s owns; those
    // tiles must appear in map s and nowhere else.
    const StageRange stage = StageOf(total, dividor, s);
    std::map<std::string, std::string> rows;
    for (const auto& r : db.Tiles(s)) {
      // emplace fails on a repeated key, catching a tile stored twice in a stage.
      ASSERT_TRUE(rows.emplace(TileKey(r.z, r.x, r.y, r.type), r.data).second) << "stored twice: stage " << s;
    }
    for (int64_t i = stage.begin; i < stage.end; ++i) {
      const Tile& t = want[i];
      const std::string target = Target(t);
      auto it = rows.find(TileKey(std::stoll(t.TilesLevel), std::stoll(t.TilesRow), std::stoll(t.TilesCol), t.TilesType));
      if (lost.count(target)) {
        EXPECT_TRUE(it == rows.end()) << target;
        // Every lost tile was requested 11 times before it was given up.
        EXPECT_EQ(tiles_.Requests(target), 11) << target;
        continue;
      }
      ASSERT_TRUE(it != rows.end()) << "missing " << target;
      EXPECT_EQ(it->second, TileStandin::BodyFor(target)) << target;
      ++stored;
    }
    // A stage's row count is its planned count minus the tiles lost within that stage.
    EXPECT_EQ(static_cast<int64_t>(rows.size()), stage.Count() - static_cast<int64_t>(std::count_if(
        want.begin() + stage.begin, want.begin() + stage.end, [&](const Tile& t) { return lost.count(Target(t)) > 0; })));
    // Summary: planned count, the stage's first and last y.
    EXPECT_EQ(db.Rows("SELECT id, typeof(id), count, version, maxY, minY, typeof(maxY) FROM task" + std::to_string(s)),
              std::vector<std::string>{"1|integer|" + std::to_string(stage.Count()) + "|v1.0|" +
                                       want[stage.end - 1].TilesCol + "|" + want[stage.begin].TilesCol + "|integer"})
        << "stage " << s;
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'map_index" + std::to_string(s) + "'").size(), 1u);
  }
  EXPECT_EQ(stored, total - given);
  // The task row counts only saved tiles, and records type 2, language zh and the zoom range 2 to
  // 4.
  EXPECT_EQ(db.Rows("SELECT id, type, typeof(type), count, version, language, maxLevel, minLevel FROM task"),
            std::vector<std::string>{"1|2|integer|" + std::to_string(total - given) + "|v1.0|zh|4|2"});
  EXPECT_EQ(db.Rows("SELECT typeof(zoom_level), typeof(tile_column), typeof(tile_row), typeof(tile_type), typeof(tile_data) FROM map0 LIMIT 1"),
            std::vector<std::string>{"integer|integer|integer|integer|blob"});
  EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});

  // The report: size text, user, task text, bearer token.
  ASSERT_TRUE(account_.WaitForReports(1, std::chrono::seconds(5)));
  auto reports = account_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  auto body = nlohmann::json::parse(reports[0].body);
  // The report's size is the whole database file measured against 0, because this run started with
  // no file.
  const auto size = static_cast<double>(std::filesystem::file_size("mapTiles.db"));
  EXPECT_EQ(body["account"], common::SizeText(size, 0));
  EXPECT_EQ(body["uuid"], "user-1");
  EXPECT_NE(body["history"].get<std::string>().find("_dGFzaw=="), std::string::npos);
  auto auth = reports[0].headers.find("Authorization");
  ASSERT_NE(auth, reports[0].headers.end());
  EXPECT_EQ(auth->second, "Bearer secret-token");

  // The checkpoint after the end: past the last stage, the final count, the offset used.
  CheckpointStore c;
  c.Load(".cache");
  EXPECT_EQ(c.Get("start"), dividor);
  EXPECT_EQ(c.Get("doneTiles"), total - given);
  EXPECT_EQ(c.Get("errTiles"), given);
  EXPECT_EQ(c.Get("existTable"), 0);
}

// A tile that fails 10 times is saved on its 11th request, while one that fails 11 times is given
// up with no 12th request. A second Run on the same object returns nothing, sends nothing and
// changes no table.
TEST_F(EngineTest, TenFailuresThenSuccessIsSavedElevenFailuresAreGivenUpOnce) {
  const MapInfo task = Task("2", 0, 0, "0", "1", "1", "0");  // one place, types 0, 1, 2
  tiles_.SetFault(Target(0, "0", "0", "0"), {Fault::kStatus500, 10});
  tiles_.SetFault(Target(1, "0", "0", "0"), {Fault::kStatus500, 11});
  auto d = Make(task, 1);
  ASSERT_EQ(d->TotalTiles(), 3);
  ASSERT_TRUE(RunToEnd(*d).returned);
  EXPECT_EQ(tiles_.Requests(Target(0, "0", "0", "0")), 11);
  EXPECT_EQ(tiles_.Requests(Target(1, "0", "0", "0")), 11);
  EXPECT_EQ(tiles_.Requests(Target(2, "0", "0", "0")), 1);
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(err, 1);
  EXPECT_DOUBLE_EQ(fraction, 1.0);
  // A second run of the same engine object is refused and changes nothing.
  testing::RunOutcome again = RunToEnd(*d);
  EXPECT_FALSE(again.returned);
  EXPECT_EQ(again.finishValues, 0);
  EXPECT_EQ(tiles_.Requests(Target(2, "0", "0", "0")), 1);
  Db db;
  EXPECT_EQ(db.Rows("SELECT tile_type FROM map0 ORDER BY tile_type"), (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(db.Rows("SELECT count FROM task"), std::vector<std::string>{"2"});
}

// Zoom 1 over the whole world gives 4 tiles, two per stage. Stage 0 loses both tiles, yet the run
// still writes stage 1. task0 still holds the planned count of 2 and the column bounds of 0.
TEST_F(EngineTest, StageWhoseTilesAllFailEndsAndTheRunGoesOn) {
  const MapInfo task = Task("0", 1, 1, "-180", "180", "85", "-85");  // 4 tiles, 2 per row
  tiles_.SetFault(Target(0, "1", "0", "0"), {Fault::kStatus500, -1});
  tiles_.SetFault(Target(0, "1", "1", "0"), {Fault::kStatus500, -1});
  auto d = Make(task, 2);
  ASSERT_TRUE(RunToEnd(*d).returned);
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(err, 2);
  Db db;
  EXPECT_TRUE(db.Tiles(0).empty());
  EXPECT_EQ(db.Tiles(1).size(), 2u);
  EXPECT_EQ(db.Rows("SELECT count, maxY, minY FROM task0"), std::vector<std::string>{"2|0|0"});
}

// Three tiles in five stages: StageOf gives stages 0 to 3 none and puts the remainder of 3 in
// stage 4, as 20 tiles in 3 stages give 6, 6 and 8. Empty stages fetch nothing and store NULL
// bounds, but each of the five stages still gets its index.
TEST_F(EngineTest, EmptyStagesPassWithoutFetchingAndHaveNullBounds) {
  const MapInfo task = Task("2", 0, 0, "0", "1", "1", "0");  // 3 tiles
  auto d = Make(task, 5);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(tiles_.TotalRequests(), 3);
  Db db;
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(db.Rows("SELECT count, maxY, minY FROM task" + std::to_string(s)), std::vector<std::string>{"0|NULL|NULL"}) << s;
    EXPECT_TRUE(db.Tiles(s).empty()) << s;
  }
  EXPECT_EQ(db.Rows("SELECT count, maxY, minY FROM task4"), std::vector<std::string>{"3|0|0"});
  EXPECT_EQ(db.Tiles(4).size(), 3u);
  EXPECT_EQ(db.Rows("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'map_index%'"), std::vector<std::string>{"5"});
}

// The tables are created first so the trigger can be attached before the run. The TileStore scope
// closes before Db opens. The insert refused for type 1 prints "saveTile err" plus the SQLite
// message, and that tile counts as given up.
TEST_F(EngineTest, FailedInsertIsPrintedAndCountedAsGivenUp) {
  {
    TileStore store;
    ASSERT_EQ(store.Open("mapTiles.db"), "");
    store.CreateStageTables(0);
    store.CreateTaskTable();
  }
  {
    Db db;
    db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON map0 WHEN NEW.tile_type = 1 BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  auto d = Make(Task("2", 0, 0, "0", "1", "1", "0"), 1);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_NE(out.console.find("saveTile err refused by test\n"), std::string::npos) << out.console;
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(err, 1);
  Db db;
  EXPECT_EQ(db.Rows("SELECT count FROM task"), std::vector<std::string>{"2"});
}

// With map0 already a view, stage 0 cannot be written and its two tiles count as given up. Stage 1
// is still saved and finish is signalled once.
TEST_F(EngineTest, StageThatCannotBeWrittenAccountsForAllItsTiles) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open("mapTiles.db", &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW map0 AS SELECT 1 AS zoom_level", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  // 4 tiles in 2 stages: stage 0 goes to the view and cannot be written, stage 1 can.
  auto d = Make(Task("0", 1, 1, "-180", "180", "85", "-85"), 2);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.finishValues, 1);
  EXPECT_NE(out.console.find("saveTile err "), std::string::npos);
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(err, 2);
  Db db;
  EXPECT_EQ(db.Tiles(1).size(), 2u);
  EXPECT_EQ(db.Rows("SELECT count FROM task"), std::vector<std::string>{"2"});
}

// Task type 3 yields 2 tiles but makes no requests, and both are given up. The account server
// hangs, so the 300 ms reportTimeLimit decides the wait, and the run still prints "json send err"
// and completes.
TEST_F(EngineTest, MissingTemplateFailsWithoutTrafficAndBadReportServerDoesNotHoldTheRun) {
  EngineOptions o = Options({0, 1, 2});
  o.reportTimeLimit = std::chrono::milliseconds(300);
  account_.SetHang(true);
  auto d = NewDownLoader(Task("3", 0, 0, "0", "1", "1", "0"), 8, 8, 4, 1, false, false, o);
  ASSERT_EQ(d->GetTaskInfo().count, 2);
  testing::RunOutcome out = RunToEnd(*d);
  account_.SetHang(false);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.finishValues, 1);
  EXPECT_EQ(tiles_.TotalRequests(), 0);
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(err, 2);
  EXPECT_NE(out.console.find("json send err\n"), std::string::npos) << out.console;
  EXPECT_NE(out.console.find("set task success\n"), std::string::npos);
}

// Only the exact text "zh" selects PROVIDER_CN. "ZH", "zh-CN" and the empty text all fall to
// PROVIDER_EN. Both global tables are saved first and put back at the end.
TEST_F(EngineTest, LanguagePicksTheTemplateTable) {
  const config::ProviderTable savedCN = config::PROVIDER_CN, savedEN = config::PROVIDER_EN;
  config::PROVIDER_CN = {{0, tiles_.BaseUrl() + "/cn/{z}/{x}/{y}"}};
  config::PROVIDER_EN = {{0, tiles_.BaseUrl() + "/en/{z}/{x}/{y}"}};
  struct Case {
    std::string lang;
    std::string table;
  };
  const std::vector<Case> cases = {{"zh", "cn"}, {"en", "en"}, {"ZH", "en"}, {"zh-CN", "en"}, {"", "en"}};
  for (const auto& c : cases) {
    EngineOptions o;
    o.fetchTimeLimit = std::chrono::seconds(30);  // exact request counts: no attempt may time out under load
    auto d = NewDownLoader(Task("0", 0, 0, "0", "1", "1", "0", c.lang), 8, 8, 2, 1, false, false, o);
    ASSERT_EQ(d->GetTaskInfo().count, 1);
    const int64_t before = tiles_.Requests("/" + c.table + "/0/0/0");
    ASSERT_TRUE(RunToEnd(*d).returned) << c.lang;
    EXPECT_EQ(tiles_.Requests("/" + c.table + "/0/0/0"), before + 1) << "language '" << c.lang << "'";
  }
  config::PROVIDER_CN = savedCN;
  config::PROVIDER_EN = savedEN;
}

// In add mode the first run reports ExistTable 2, writes its tiles into map2 and map3, and leaves
// map0 and map1 empty. The second run continues at 4 and writes map4. PreSize is the database size
// before each run: 0 with no file, then the size the first run left. Each run adds its own task
// row, with ids 1 and 2.
TEST_F(EngineTest, AddModeAppendsStageTablesAndRecordsTheOffset) {
  const MapInfo task = Task("0", 1, 1, "-180", "180", "85", "-85");  // 4 tiles
  {
    auto d = Make(task, 2, false, /*add=*/true);
    ASSERT_TRUE(RunToEnd(*d).returned);
    EXPECT_EQ(d->ExistTable(), 2);
    EXPECT_EQ(d->PreSize.load(), 0.0);
  }
  const double sizeBefore = static_cast<double>(std::filesystem::file_size("mapTiles.db"));
  {
    auto d = Make(task, 1, false, /*add=*/true);
    ASSERT_TRUE(RunToEnd(*d).returned);
    EXPECT_EQ(d->ExistTable(), 4);
    EXPECT_EQ(d->PreSize.load(), sizeBefore);
    CheckpointStore c;
    c.Load(".cache");
    EXPECT_EQ(c.Get("existTable"), 4);
  }
  Db db;
  EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'map%' ORDER BY name"),
            (std::vector<std::string>{"map0", "map1", "map2", "map3", "map4"}));
  EXPECT_TRUE(db.Tiles(0).empty());
  EXPECT_TRUE(db.Tiles(1).empty());
  EXPECT_EQ(db.Tiles(2).size() + db.Tiles(3).size(), 4u);
  EXPECT_EQ(db.Tiles(4).size(), 4u);
  EXPECT_EQ(db.Rows("SELECT id, count FROM task ORDER BY id"), (std::vector<std::string>{"1|4", "2|4"}));
  {
    // A later run without add mode records its own offset, so a resume of it is not sent
    // into the add-mode task's tables.
    auto d = Make(task, 1);
    ASSERT_TRUE(RunToEnd(*d).returned);
    CheckpointStore c;
    c.Load(".cache");
    EXPECT_EQ(c.Get("existTable"), 0);
  }
}

class ResumeTest : public EngineTest {
 protected:
  // A finished 3-stage run, then the state a stop during stage 1 leaves: stage 1 half
  // written (here: junk), stage 2 never started.
  void InterruptedDuringStageOne() {
    // The finished 3-stage run provides real stage 0 data.
    auto d = Make(task_, 3);
    ASSERT_TRUE(RunToEnd(*d).returned);
    Db db;
    // Stage 1 and 2 rows and summaries are removed, and one junk row is placed in map1 so the
    // tests can see whether a resume empties that table.
    db.Exec("DELETE FROM map2; DELETE FROM task2; DELETE FROM map1; DELETE FROM task1");
    db.Exec("INSERT INTO map1 (zoom_level, tile_column, tile_row, tile_type, tile_data) VALUES (9, 9, 9, 9, 'junk')");
    // Kept so the tests can check that resuming left stage 0's rows untouched.
    stage0_ = db.Tiles(0).size();
  }
  // The .cache from the finished run is deleted and a new one is saved holding only the given
  // entries.
  void WriteCheckpoint(std::vector<std::pair<std::string, int64_t>> entries) {
    std::filesystem::remove(".cache");
    CheckpointStore c;
    c.SetAll(entries);
    ASSERT_EQ(c.Save(".cache"), "");
  }

  // Zoom 1..2, whole world, one layer: 20 tiles, stages of 6, 6 and 8.
  const MapInfo task_ = Task("0", 1, 2, "-180", "180", "85", "-85");
  size_t stage0_ = 0;
};

// With start 1 the run skips stage 0 and fetches only stages 1 and 2, 6 + 8 = 14 tiles. The saved
// count goes on from 6 to 20. map1 is emptied of its junk, and its tile_id values start again at
// 1.
TEST_F(ResumeTest, ResumesAtTheStoredStageAndContinuesTheCount) {
  InterruptedDuringStageOne();
  WriteCheckpoint({{"start", 1}, {"doneTiles", 6}, {"existTable", 0}});
  const int64_t requestsBefore = tiles_.TotalRequests();
  auto d = Make(task_, 3, /*recover=*/true);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.console.rfind("获取cache数据 1\n进入cache\n获取 cache data 1\n" + Banner(1), 0), 0u) << out.console;
  EXPECT_EQ(tiles_.TotalRequests() - requestsBefore, 14);
  auto [fraction, done, err] = d->GetDownPercent();
  EXPECT_EQ(done, 20);
  Db db;
  EXPECT_EQ(db.Tiles(0).size(), stage0_);
  EXPECT_EQ(db.Tiles(1).size(), 6u);
  EXPECT_EQ(db.Rows("SELECT min(tile_id) FROM map1"), std::vector<std::string>{"1"});
  EXPECT_EQ(db.Tiles(2).size(), 8u);
  EXPECT_EQ(db.Rows("SELECT count(*) FROM map1 WHERE tile_data = 'junk'"), std::vector<std::string>{"0"});
}

TEST_F(ResumeTest, TilesGivenUpBeforeTheStopStayCounted) {
  // Stage 0 holds 6 tiles: 5 saved and 1 given up before the stop. A given-up count that the
  // finished stages cannot hold was not written for this task and counts as none.
  struct Case {
    const char* name;
    int64_t savedErr;
    int64_t wantErr;
  };
  // Stage 0 has 6 tiles and 5 are saved, so 1 given up fits and is kept, while 2 would exceed 6
  // and a negative count is dropped. The 14 new tiles bring done to 19, the fraction is (19 + err)
  // / 20, and the final task row counts 20 - err.
  for (const Case& k : {Case{"kept", 1, 1}, Case{"too many for the stages", 2, 0}, Case{"negative", -1, 0}}) {
    SCOPED_TRACE(k.name);
    InterruptedDuringStageOne();
    WriteCheckpoint({{"start", 1}, {"doneTiles", 5}, {"errTiles", k.savedErr}, {"existTable", 0}});
    auto d = Make(task_, 3, /*recover=*/true);
    ASSERT_TRUE(RunToEnd(*d).returned);
    auto [fraction, done, err] = d->GetDownPercent();
    EXPECT_EQ(done, 19);
    EXPECT_EQ(err, k.wantErr);
    EXPECT_DOUBLE_EQ(fraction, (19.0 + static_cast<double>(k.wantErr)) / 20.0);
    Db db;
    EXPECT_EQ(db.Rows("SELECT count FROM task ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{std::to_string(20 - k.wantErr)});
  }
}

// Without start the run prints the cache-failure line, starts at stage 0 and empties no table.
// Stage 0 gains 6 more rows and the junk in map1 stays.
TEST_F(ResumeTest, ResumeWithoutStartBeginsAtStageZeroAndEmptiesNothing) {
  InterruptedDuringStageOne();
  WriteCheckpoint({{"doneTiles", 5}});
  auto d = Make(task_, 3, /*recover=*/true);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.console.rfind("获取cache数据失败!!!\n进入cache\n获取 cache data 0\n" + Banner(0), 0), 0u) << out.console;
  Db db;
  EXPECT_EQ(db.Tiles(0).size(), stage0_ + 6);
  EXPECT_EQ(db.Rows("SELECT count(*) FROM map1 WHERE tile_data = 'junk'"), std::vector<std::string>{"1"});
}

// start 3 equals the stage count, so no stage runs and no tile is fetched. The run still prints
// the set-task lines, adds a second task row and posts a second report.
TEST_F(ResumeTest, StoredStagePastTheLastRunsNothingAndStillCompletes) {
  InterruptedDuringStageOne();
  WriteCheckpoint({{"start", 3}, {"doneTiles", 20}});
  const int64_t requestsBefore = tiles_.TotalRequests();
  auto d = Make(task_, 3, /*recover=*/true);
  testing::RunOutcome out = RunToEnd(*d);
  ASSERT_TRUE(out.returned);
  EXPECT_EQ(out.finishValues, 1);
  EXPECT_EQ(out.console, "获取cache数据 3\n进入cache\n获取 cache data 3\nset task start\nset task success\n");
  EXPECT_EQ(tiles_.TotalRequests(), requestsBefore);
  Db db;
  EXPECT_EQ(db.Rows("SELECT count(*) FROM map1 WHERE tile_data = 'junk'"), std::vector<std::string>{"1"});
  EXPECT_EQ(db.Rows("SELECT count(*) FROM task"), std::vector<std::string>{"2"});
  EXPECT_TRUE(account_.WaitForReports(2, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vantorix::downloader
