/*
 * Kills a real download at random moments and resumes it, checking that no tile is lost or stored
 * twice. Launch forks and runs the engine_driver binary in the test's temp directory for the same
 * task as below (layer type 2, zoom 1 to 4, whole world), split into kStages stages, and WaitExit
 * reaps it. Six rounds each kill the driver after a random delay and relaunch it in recover mode.
 * A last run must then finish unkilled, after which the database, the per-stage map tables and the
 * .cache checkpoint are checked.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace vantorix::downloader {
namespace {

using namespace std::chrono_literals;

class KillResumeTest : public testing::TempDirTest {
 protected:
  // Starts the driver; returns its pid.
  pid_t Launch(bool recover) {
    const std::string dir = dir_.string(), base = tiles_.BaseUrl(), rec = recover ? "1" : "0", stages = std::to_string(kStages);
    pid_t pid = ::fork();
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execl(VANTORIX_ENGINE_DRIVER, "engine_driver", dir.c_str(), base.c_str(), rec.c_str(), stages.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  static int WaitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives its status and a death by signal gives the negated signal number, so a
    // SIGKILL shows as -SIGKILL and never collides with an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  static constexpr int64_t kStages = 4;
  testsupport::TileStandin tiles_;
};

TEST_F(KillResumeTest, KilledAtRandomMomentsThenResumedStoresEveryTileOnce) {
  std::mt19937 rng(std::random_device{}());
  // Some tiles fail a few times so that retries are in flight when the kill comes.
  const MapInfo task = testing::Task("2", 1, 4, "-180", "180", "85", "-85");
  const std::vector<Tile> want = testing::Materialise(task);
  // The faults go on positions 0, 7, 14 and so on of the 1020 tiles: 340 per layer over zoom 1 to
  // 4, times three layers.
  for (size_t i = 0; i < want.size(); i += 7) tiles_.SetFault(testing::Target(want[i]), {testsupport::Fault::kStatus500, 2});

  int kills = 0;
  bool recover = false;
  for (int round = 0; round < 6; ++round) {
    pid_t pid = Launch(recover);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 1200)(rng)));
    ::kill(pid, SIGKILL);
    const int code = WaitExit(pid);
    // A run that ended before the kill is still unreaped, so the kill has no effect; that run must
    // have exited with 0.
    if (code == -SIGKILL) ++kills;
    else ASSERT_EQ(code, 0) << "round " << round;
    recover = true;
  }
  ASSERT_EQ(WaitExit(Launch(true)), 0);
  ::testing::Test::RecordProperty("kills", kills);

  testing::Db db;
  EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::map<std::string, std::string> stored;
  for (int64_t s = 0; s < kStages; ++s) {
    for (const auto& r : db.Tiles(s)) {
      const std::string target = testing::Target(r.type, std::to_string(r.z), std::to_string(r.x), std::to_string(r.y));
      ASSERT_TRUE(stored.emplace(target, r.data).second) << "stored twice: " << target << " (kills: " << kills << ")";
    }
  }
  ASSERT_EQ(stored.size(), want.size()) << "kills: " << kills;
  for (const Tile& t : want) {
    auto it = stored.find(testing::Target(t));
    ASSERT_TRUE(it != stored.end()) << testing::Target(t);
    EXPECT_EQ(it->second, testsupport::TileStandin::BodyFor(it->first)) << it->first;
  }
  EXPECT_FALSE(db.Rows("SELECT id FROM task").empty());
  CheckpointStore c;
  c.Load(".cache");
  EXPECT_EQ(c.Get("doneTiles"), static_cast<int64_t>(want.size()));
}

}  // namespace
}  // namespace vantorix::downloader
