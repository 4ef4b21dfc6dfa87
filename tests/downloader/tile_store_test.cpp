// TileStore: the file's schema as readers see it, row values and their storage classes, stage
// transactions, cleaning, the task row, and a kill in the middle of a stage.
#include "downloader/tile_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace vantorix::downloader {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory under the system temp path, named by process id and test name,
// so tests and concurrent test processes never share a mapTiles.db.
class TileStoreTest : public ::testing::Test {
 protected:
  // Anything left from an earlier run with the same pid and test name is removed first, so every
  // test starts without a database file.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vx_store_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "mapTiles.db").string();
  }
  void TearDown() override {
    // The store is closed before the directory is deleted, so its connection is released before
    // the file goes.
    store_.Close();
    fs::remove_all(dir_);
  }

  // The values of the first column of every row of sql, as text ("NULL" for NULL).
  std::vector<std::string> Column(const std::string& sql) {
    // On a failed prepare SQLite leaves st null: the EXPECT records the failure, the loop never
    // steps, finalizing null does nothing, and the result is empty.
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(store_.Handle(), sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(store_.Handle());
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      // sqlite3_column_text returns null for an SQL NULL, which is turned into the text "NULL".
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.push_back(t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : "NULL");
    }
    sqlite3_finalize(st);
    return out;
  }
  // "<no row>" differs from "NULL", so a missing row can be told apart from a row whose value is
  // NULL.
  std::string One(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  // The three coordinates are passed as text. For example, MakeTile("4", "5", "3", ...) is stored
  // as zoom_level 4, tile_column 5 and tile_row 3, as the StageRows test shows.
  static Tile MakeTile(const std::string& z, const std::string& y, const std::string& x, int64_t type,
                       std::string bytes) {
    Tile t;
    t.TilesLevel = z;
    t.TilesCol = y;
    t.TilesRow = x;
    t.TilesType = type;
    t.TilesBinary = std::move(bytes);
    return t;
  }

  fs::path dir_;
  std::string path_;
  TileStore store_;
};

TEST_F(TileStoreTest, NewFileHasTheSchemaReadersExpect) {
  ASSERT_EQ(store_.Open(path_), "");
  // Stages 0 to 2 are created in order. The expected table list below pins map N before task N,
  // with the plain task table last.
  for (int n = 0; n < 3; ++n) ASSERT_EQ(store_.CreateStageTables(n), "");
  ASSERT_EQ(store_.CreateTaskTable(), "");
  // Creating again is harmless.
  EXPECT_EQ(store_.CreateStageTables(0), "");
  EXPECT_EQ(store_.CreateTaskTable(), "");

  // sqlite_sequence appears once an AUTOINCREMENT table exists, so it is left out of the
  // comparison.
  EXPECT_EQ(Column("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
            (std::vector<std::string>{"map0", "task0", "map1", "task1", "map2", "task2", "task"}));
  struct Layout {
    const char* table;
    std::vector<std::string> columns;  // "name type pk"
  };
  const std::vector<Layout> layouts = {
      {"map1",
       {"zoom_level INTEGER 0", "tile_column INTEGER 0", "tile_row INTEGER 0", "tile_id INTEGER 1",
        "tile_type INT 0", "tile_data BLOB 0"}},
      {"task1",
       {"id STRING 0", "count INT 0", "version DOUBLE 0", "date DATE 0", "maxY INT 0", "minY INT 0"}},
      {"task",
       {"id INTEGER 1", "type INT 0", "count INT 0", "version DOUBLE 0", "language STRING 0", "date DATE 0",
        "maxLevel INT 0", "minLevel INT 0"}},
  };
  for (const auto& l : layouts) {
    // Declared types are compared as text, so "INT", "INTEGER" and "STRING" must be spelled
    // exactly as readers expect.
    EXPECT_EQ(Column(std::string("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('") + l.table + "')"),
              l.columns)
        << l.table;
  }
  EXPECT_NE(One("SELECT sql FROM sqlite_master WHERE name = 'map1'").find("tile_id INTEGER PRIMARY KEY AUTOINCREMENT"),
            std::string::npos);
  EXPECT_NE(One("SELECT sql FROM sqlite_master WHERE name = 'task'").find("id INTEGER PRIMARY KEY AUTOINCREMENT"),
            std::string::npos);
  EXPECT_EQ(One("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'task1'"), "1")
      << "id of task N is UNIQUE";

  // Connection settings.
  EXPECT_EQ(One("PRAGMA journal_mode"), "truncate");
  // A value of 2 is FULL; busy_timeout is in milliseconds.
  EXPECT_EQ(One("PRAGMA synchronous"), "2");
  EXPECT_EQ(One("PRAGMA busy_timeout"), "9999999");
}

TEST_F(TileStoreTest, CountsStageTablesByNameIgnoringCaseAndIndexes) {
  ASSERT_EQ(store_.Open(path_), "");
  for (int n = 0; n < 5; ++n) ASSERT_EQ(store_.CreateStageTables(n), "");
  ASSERT_EQ(store_.CreateTaskTable(), "");
  // map_index0 starts with "map" as the tables do, so counting by name without checking the type
  // would give 6 here instead of 5.
  ASSERT_EQ(store_.CreateStageIndex(0), "");  // an index named map_index0 is not a table
  EXPECT_EQ(store_.CountMapTables().Count, 5);
  // MapExtra differs from "map" only in case and has no stage number, yet it raises the count from
  // 5 to 6.
  sqlite3_exec(store_.Handle(), "CREATE TABLE MapExtra (a)", nullptr, nullptr, nullptr);
  CountResult r = store_.CountMapTables();
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Count, 6);

  // A store that was never opened reports an error instead of a count.
  TileStore closed;
  EXPECT_NE(closed.CountMapTables().Error, "");
}

TEST_F(TileStoreTest, StageRowsKeepTheirValuesAndStorageClasses) {
  ASSERT_EQ(store_.Open(path_), "");
  ASSERT_EQ(store_.CreateStageTables(5), "");
  // The length is given because the bytes include a NUL. The hex check below shows the blob is
  // stored in full and not cut at that byte.
  std::string bytes("\x89PNG\0\x01\x02", 7);
  {
    StageWriter w = store_.BeginStage(5);
    ASSERT_EQ(w.Error(), "");
    EXPECT_EQ(w.SaveTile(MakeTile("4", "5", "3", 1, bytes)), "");
    EXPECT_EQ(w.SaveTile(MakeTile("4", "7", "2", 0, "second")), "");
    // From task5 below: count 4, version, date, then maxY 7 and minY 5. The texts "7" and "5" come
    // back with the integer storage class.
    EXPECT_EQ(w.Finish(4, "v1.0", "2024-05-01 13:45:07", std::string("7"), std::string("5")), "");
  }
  // The text coordinates come back as integers, and tile_id is numbered 1 and 2 in save order.
  EXPECT_EQ(Column("SELECT tile_id || ',' || zoom_level || ',' || tile_column || ',' || tile_row || ',' || tile_type "
                   "|| ',' || typeof(zoom_level) || typeof(tile_column) || typeof(tile_row) || typeof(tile_type) || "
                   "typeof(tile_data) FROM map5 ORDER BY tile_id"),
            (std::vector<std::string>{"1,4,5,3,1,integerintegerintegerintegerblob",
                                      "2,4,7,2,0,integerintegerintegerintegerblob"}));
  EXPECT_EQ(One("SELECT hex(tile_data) FROM map5 WHERE tile_id = 1"), "89504E47000102");
  EXPECT_EQ(One("SELECT id || ',' || count || ',' || version || ',' || date || ',' || maxY || ',' || minY || ',' || "
                "typeof(id) || typeof(count) || typeof(version) || typeof(date) || typeof(maxY) || typeof(minY) "
                "FROM task5"),
            "1,4,v1.0,2024-05-01 13:45:07,7,5,integerintegertexttextintegerinteger");

  // The index covers all five data columns, blob included, and cannot be made twice.
  ASSERT_EQ(store_.CreateStageIndex(5), "");
  EXPECT_EQ(Column("SELECT name FROM pragma_index_info('map_index5') ORDER BY seqno"),
            (std::vector<std::string>{"zoom_level", "tile_column", "tile_row", "tile_type", "tile_data"}));
  EXPECT_EQ(One("SELECT tbl_name FROM sqlite_master WHERE name = 'map_index5'"), "map5");
  // A second index on the same stage returns an error.
  EXPECT_NE(store_.CreateStageIndex(5), "");

  // A second summary row for the same stage is refused and the first one stays.
  {
    // BeginStage succeeds on a stage that already has a summary. Only Finish refuses, and
    // max(count) staying 4 shows the 9 was never written.
    StageWriter w = store_.BeginStage(5);
    ASSERT_EQ(w.Error(), "");
    EXPECT_NE(w.Finish(9, "v1.0", "2025-01-01 00:00:00", std::string("1"), std::string("1")), "");
  }
  EXPECT_EQ(One("SELECT count(*) || ',' || max(count) FROM task5"), "1,4");
}

TEST_F(TileStoreTest, EmptyStageSummaryHasNullBounds) {
  ASSERT_EQ(store_.Open(path_), "");
  ASSERT_EQ(store_.CreateStageTables(0), "");
  StageWriter w = store_.BeginStage(0);
  ASSERT_EQ(w.Error(), "");
  // Absent bounds are stored as SQL NULL, and count 0 is still written.
  EXPECT_EQ(w.Finish(0, "v1.0", "2024-05-01 13:45:07", std::nullopt, std::nullopt), "");
  EXPECT_EQ(One("SELECT count || ',' || typeof(maxY) || ',' || typeof(minY) FROM task0"), "0,null,null");
  // The index can be built on an empty map table.
  EXPECT_EQ(store_.CreateStageIndex(0), "");
}

TEST_F(TileStoreTest, UnfinishedStageRollsBackAndMissingTablesFailWithoutLeavingATransaction) {
  ASSERT_EQ(store_.Open(path_), "");
  ASSERT_EQ(store_.CreateStageTables(0), "");
  {
    // The writer is destroyed without Finish, and the count of 0 below shows its saved tile was
    // rolled back.
    StageWriter w = store_.BeginStage(0);
    ASSERT_EQ(w.Error(), "");
    EXPECT_EQ(w.SaveTile(MakeTile("1", "1", "1", 0, "x")), "");
  }
  EXPECT_EQ(One("SELECT count(*) FROM map0"), "0");

  {
    // When the tables are missing, every later call on the writer also reports an error instead of
    // writing.
    StageWriter w = store_.BeginStage(3);  // map3/task3 do not exist
    EXPECT_NE(w.Error(), "");
    EXPECT_NE(w.SaveTile(MakeTile("1", "1", "1", 0, "x")), "");
    EXPECT_NE(w.Finish(1, "v1.0", "d", std::nullopt, std::nullopt), "");
  }
  // Autocommit 1 means the connection has no open transaction; a leftover one would make the
  // BeginStage(0) below fail.
  EXPECT_EQ(sqlite3_get_autocommit(store_.Handle()), 1) << "a failed stage left a transaction open";
  StageWriter w = store_.BeginStage(0);
  EXPECT_EQ(w.Error(), "");
}

TEST_F(TileStoreTest, CleanStageEmptiesOneStageAndRestartsItsNumbering) {
  ASSERT_EQ(store_.Open(path_), "");
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(store_.CreateStageTables(n), "");
    StageWriter w = store_.BeginStage(n);
    // Three tiles per stage give tile_ids 1 to 3, so each stage's sqlite_sequence seq ends at 3.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.SaveTile(MakeTile("2", std::to_string(i), "1", 0, "b")), "");
    ASSERT_EQ(w.Finish(3, "v1.0", "d", std::string("2"), std::string("0")), "");
  }
  ASSERT_EQ(store_.CreateStageIndex(1), "");

  // CleanErrLines is 0 on success. In the cases below, a missing map table gives 2, a missing task
  // table 1, and a missing sequence row 0.
  CleanResult r = store_.CleanStage("map1", "task1");
  EXPECT_EQ(r.CleanErrLines, 0);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(One("SELECT count(*) FROM map1") + One("SELECT count(*) FROM task1"), "00");
  // The sequence is reset to 0, so the next tile saved in stage 1 gets tile_id 1 again.
  EXPECT_EQ(One("SELECT seq FROM sqlite_sequence WHERE name = 'map1'"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM sqlite_master WHERE name = 'map_index1'"), "1") << "the index stays";
  EXPECT_EQ(One("SELECT count(*) FROM map0") + One("SELECT count(*) FROM task0"), "31") << "stage 0 untouched";
  EXPECT_EQ(One("SELECT seq FROM sqlite_sequence WHERE name = 'map0'"), "3");
  {
    StageWriter w = store_.BeginStage(1);
    ASSERT_EQ(w.SaveTile(MakeTile("2", "0", "1", 0, "b")), "");
    ASSERT_EQ(w.Finish(1, "v1.0", "d", std::string("0"), std::string("0")), "");
  }
  EXPECT_EQ(One("SELECT tile_id FROM map1"), "1");

  struct Case {
    const char* name;
    std::string map, task;
    int lines;
  };
  // Stage 7 never received a row, so it has no sqlite_sequence entry, and resetting it counts as
  // no error.
  ASSERT_EQ(store_.CreateStageTables(7), "");  // never received a row: no sqlite_sequence entry
  for (const Case& c : {Case{"map table missing", "map9", "task0", 2}, Case{"task table missing", "map0", "task9", 1},
                        Case{"no sequence row yet", "map7", "task7", 0}}) {
    CleanResult cr = store_.CleanStage(c.map, c.task);
    EXPECT_EQ(cr.CleanErrLines, c.lines) << c.name;
  }
  // In the "task table missing" case map0 was still emptied, so the statements are not undone
  // together when one fails.
  EXPECT_EQ(One("SELECT count(*) FROM map0"), "0") << "the first statement ran before the second failed";
}

TEST_F(TileStoreTest, TaskRowKeepsTheTypeInTheFormReceived) {
  ASSERT_EQ(store_.Open(path_), "");
  ASSERT_EQ(store_.CreateTaskTable(), "");
  struct Case {
    const char* name;
    // The type is JSON so a caller can pass text, a number or null. "3" is stored as integer 3,
    // 2.5 stays real, and "road" stays text.
    nlohmann::ordered_json type;
    const char* stored;  // value || ':' || typeof(value)
  };
  const std::vector<Case> cases = {
      {"decimal text", "3", "3:integer"},
      {"number", 2, "2:integer"},
      {"real number", 2.5, "2.5:real"},
      {"null", nullptr, "NULL"},
      {"other text", "road", "road:text"},
  };
  for (const Case& c : cases) {
    TaskSummary s;
    // For the null case, type || ':' is NULL in SQL, so the whole expression, and so One, yields
    // "NULL".
    s.Type = c.type;
    s.Count = 8;
    s.Version = "v1.0";
    s.Language = "zh";
    s.Date = "2024-05-01 13:45:07";
    s.MaxLevel = 12;
    s.MinLevel = 3;
    ASSERT_EQ(store_.InsertTaskSummary(s), "") << c.name;
    // Each case appends a row with a growing id, so the highest id is the row just inserted.
    EXPECT_EQ(One("SELECT type || ':' || typeof(type) FROM task ORDER BY id DESC LIMIT 1"), c.stored) << c.name;
  }
  // id 1 is the row from the first case; the other columns must keep their storage classes
  // whatever the type was.
  EXPECT_EQ(One("SELECT id || ',' || count || ',' || version || ',' || language || ',' || date || ',' || maxLevel || "
                "',' || minLevel || ',' || typeof(count) || typeof(version) || typeof(language) || typeof(date) || "
                "typeof(maxLevel) || typeof(minLevel) FROM task WHERE id = 1"),
            "1,8,v1.0,zh,2024-05-01 13:45:07,12,3,integertexttexttextintegerinteger");
}

TEST_F(TileStoreTest, FileSize) {
  // A missing file gives no value; after "12345" is written, the size is 5 bytes.
  EXPECT_FALSE(FileSize(path_).has_value());
  std::ofstream(path_) << "12345";
  EXPECT_EQ(FileSize(path_), 5);
}

// A kill while a large stage is being written must leave the file intact, with the earlier stage
// complete and none of the killed stage's rows. The stage is a redo after a clean, as on resume:
// its pages come from the free list, so pages spilled before the commit overwrite existing pages.
TEST_F(TileStoreTest, KillInTheMiddleOfAStageLeavesAnIntactFile) {
  ASSERT_EQ(store_.Open(path_), "");
  ASSERT_EQ(store_.CreateStageTables(0), "");
  ASSERT_EQ(store_.CreateStageTables(1), "");
  {
    StageWriter w = store_.BeginStage(0);
    // Stage 0 holds one committed 15000-byte tile, which must survive the kill.
    ASSERT_EQ(w.SaveTile(MakeTile("1", "0", "0", 0, std::string(15000, 'a'))), "");
    ASSERT_EQ(w.Finish(1, "v1.0", "d", std::string("0"), std::string("0")), "");
  }
  {
    StageWriter w = store_.BeginStage(1);
    // 2000 tiles of 15000 bytes each, about 30 MB, are committed to map1. Cleaning then frees
    // those pages for the child's redo to reuse.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(w.SaveTile(MakeTile("8", std::to_string(i), "1", 1, std::string(15000, 'c'))), "");
    ASSERT_EQ(w.Finish(2000, "v1.0", "d", std::string("1999"), std::string("0")), "");
  }
  ASSERT_EQ(store_.CleanStage("map1", "task1").Error, "");
  // The parent's connection is closed before the fork, so the child opens its own connection and
  // none is carried across the fork.
  store_.Close();

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TileStore child;
    // Exit codes 3 and 4 mark an early stop at open or at a save; the assertion below prints them.
    if (!child.Open(path_).empty()) ::_exit(3);
    StageWriter w = child.BeginStage(1);
    std::string blob(15000, 'b');
    for (int i = 0; i < 2000; ++i) {  // about 30 MB, far beyond the page cache
      blob[i % blob.size()] = static_cast<char>(i);
      if (!w.SaveTile(MakeTile("9", std::to_string(i), "1", 1, blob)).empty()) ::_exit(4);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child must have died from the signal in the middle of the stage, without reaching Finish.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);

  // Reopening and reading is where SQLite rolls back the unfinished stage from the journal the
  // killed process left.
  ASSERT_EQ(store_.Open(path_), "");
  EXPECT_EQ(One("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(One("SELECT count(*) FROM map0"), "1");
  // map1 must hold none of the child's 2000 rows, and it also stays empty from the earlier clean.
  EXPECT_EQ(One("SELECT count(*) FROM map1"), "0");
}

}  // namespace
}  // namespace vantorix::downloader
