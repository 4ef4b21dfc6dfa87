// A stop at the very end of a run (after the last stage, around the task row and the report) and
// the resume that follows: the task keeps one summary row and one report entry. The fault soak
// found both doubled when the program was killed while the run waited for the finish hand-off.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace vantorix::downloader {
namespace {

using testing::Db;
using testing::EngineTest;
using testing::RunToEnd;
using testing::Task;

TEST_F(EngineTest, ResumeAfterAStopAtTheRunsEndKeepsOneTaskRowAndOneReportEntry) {
  // Zoom 1, whole world, one layer: 4 tiles in 2 stages.
  const MapInfo task = Task("0", 1, 1, "-180", "180", "85", "-85");
  struct Case {
    const char* name;
    // What the stop left undone, applied to the file and checkpoint of a finished run.
    std::vector<std::pair<std::string, int64_t>> checkpoint;
    bool rowMissing;
    size_t newReports;   // reports the resume sends
    bool sameEntry;      // ... with the entry of the first report
  };
  const std::vector<Case> cases = {
      {"stopped while handing over the finish value", {}, false, 0, false},
      {"stopped after the report went out, before its answer was recorded", {{"reported", 0}}, false, 1, true},
      {"stopped after the row, before the report", {{"reported", 0}, {"reportAt", 0}, {"reportMiB", 0}}, false, 1, false},
      {"stopped after the row's id was recorded, before the row",
       {{"reported", 0}, {"reportAt", 0}, {"reportMiB", 0}}, true, 1, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("mapTiles.db");
    std::filesystem::remove(".cache");
    auto first = Make(task, 2);
    first->BaseStr = "dGFzaw==";
    ASSERT_TRUE(RunToEnd(*first).returned) << c.name;
    ASSERT_TRUE(account_.WaitForReports(1, std::chrono::seconds(5))) << c.name;
    const std::vector<testsupport::AccountStandin::Report> before = account_.Reports();
    {
      Db db;
      ASSERT_EQ(db.Rows("SELECT count(*) FROM task"), std::vector<std::string>{"1"}) << c.name;
      if (c.rowMissing) db.Exec("DELETE FROM task");
    }
    CheckpointStore cache;
    cache.Load(".cache");
    const std::optional<int64_t> rowId = cache.Get("taskRow");
    ASSERT_TRUE(rowId.has_value()) << c.name;
    if (!c.checkpoint.empty()) cache.SetAll(c.checkpoint);
    ASSERT_EQ(cache.Save(".cache"), "") << c.name;

    auto resumed = Make(task, 2, /*recover=*/true);
    resumed->BaseStr = "dGFzaw==";
    testing::RunOutcome out = RunToEnd(*resumed);
    ASSERT_TRUE(out.returned) << c.name;
    EXPECT_EQ(out.finishValues, 1) << c.name;
    EXPECT_EQ(out.console, "获取cache数据 2\n进入cache\n获取 cache data 2\nset task start\nset task success\n") << c.name;

    Db db;
    EXPECT_EQ(db.Rows("SELECT id, count FROM task"), std::vector<std::string>{std::to_string(*rowId) + "|4"}) << c.name;
    const std::vector<testsupport::AccountStandin::Report> after = account_.Reports();
    ASSERT_EQ(after.size(), before.size() + c.newReports) << c.name;
    if (c.newReports > 0 && c.sameEntry) {
      EXPECT_EQ(after.back().body, before.back().body) << c.name;
    }
    // A second resume finds everything done.
    auto again = Make(task, 2, /*recover=*/true);
    ASSERT_TRUE(RunToEnd(*again).returned) << c.name;
    EXPECT_EQ(db.Rows("SELECT count(*) FROM task"), std::vector<std::string>{"1"}) << c.name;
    EXPECT_EQ(account_.Reports().size(), after.size()) << c.name;
  }
}

}  // namespace
}  // namespace vantorix::downloader
