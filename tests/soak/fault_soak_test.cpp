// Fault soak: the real program downloads a task from a tile stand-in that injects a seeded mix of
// faults (500s, 404s, empty bodies, resets mid-body, stalls, gzip/deflate bodies, redirects, slow
// trickles), is killed with SIGKILL at random moments and resumed with `rec` each time, until the
// task completes. Then the file, the summary rows, the final /v1/state and the report must agree
// with what the stand-in served.
//
// Longer runs by hand (the figures are printed as "soak:" lines; the stage count grows with the
// kills so that the task outlasts them):
//   VANTORIX_SOAK_KILLS=40 VANTORIX_SOAK_ROWS=120 [VANTORIX_SOAK_SEED=123] build/tests/soak/soak_tests
#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "config/provider.h"
#include "downloader/downloader.h"
#include "route/api_harness.h"
#include "support/account_standin.h"
#include "support/program_child.h"
#include "support/tile_standin.h"

// See tests/route/api_resume_test.cpp: the killed program's connections break inside the tile
// stand-in's uninstrumented httplib.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace vantorix::soak {
namespace {

using namespace std::chrono_literals;
using apitest::json;
using testsupport::Fault;
using testsupport::FaultSpec;

int64_t EnvInt(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return end && *end == '\0' ? n : fallback;
}

struct Settings {
  uint64_t seed = 0;
  int64_t kills = 8;  // SIGKILLs before the program is let run to the end
  int64_t rows = 60;  // tile rows of the rectangle; 40 columns, 3 tile types each
  int64_t stages = 16;
  int64_t workers = 8;

  static Settings FromEnv() {
    Settings s;
    s.seed = static_cast<uint64_t>(EnvInt("VANTORIX_SOAK_SEED", static_cast<int64_t>(std::random_device{}() >> 1)));
    s.kills = std::max<int64_t>(0, EnvInt("VANTORIX_SOAK_KILLS", s.kills));
    s.rows = std::max<int64_t>(1, EnvInt("VANTORIX_SOAK_ROWS", s.rows));
    // A round gains about one stage at most, so twice as many stages as kills leave work for each.
    s.stages = std::clamp<int64_t>(EnvInt("VANTORIX_SOAK_STAGES", std::max(s.stages, 2 * s.kills)), 1, 1024);
    return s;
  }
};

const char* KindName(Fault k) {
  switch (k) {
    case Fault::kStatus500: return "500";
    case Fault::kNotFound: return "404";
    case Fault::kEmptyOk: return "empty 200";
    case Fault::kResetMidBody: return "reset mid-body";
    case Fault::kStall: return "stall";
    case Fault::kGzip: return "gzip";
    case Fault::kDeflate: return "deflate";
    case Fault::kRawDeflate: return "raw deflate";
    case Fault::kRedirect: return "redirect";
    case Fault::kTrickle: return "trickle";
  }
  return "?";
}
constexpr Fault kAllKinds[] = {Fault::kStatus500, Fault::kNotFound,   Fault::kEmptyOk,  Fault::kResetMidBody,
                               Fault::kStall,     Fault::kGzip,       Fault::kDeflate,  Fault::kRawDeflate,
                               Fault::kRedirect,  Fault::kTrickle};

using TileKey = std::tuple<int64_t, int64_t, int64_t, int64_t>;  // z, y, x, type

struct PlannedTile {
  std::string target;
  int64_t stage = 0;
  bool forGood = false;  // fails every attempt: must end given up and absent
};

// The task's tiles with the fault each one gets, drawn from the seed.
struct FaultPlan {
  std::map<TileKey, PlannedTile> tiles;
  std::map<Fault, int64_t> planned;  // tiles that get each kind

  FaultPlan(const downloader::DownLoader& d, const config::ProviderTable& provider, const std::string& base,
            std::mt19937_64& rng, testsupport::TileStandin& standin) {
    const downloader::TileRange& list = d.Tiles();
    std::uniform_real_distribution<double> u(0, 1);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A few tiles fail for good, with kinds that a retry can never get past.
    const int64_t forGood = std::min<int64_t>(list.Count(), 3 + pick(0, 4));
    std::set<int64_t> broken;
    while (static_cast<int64_t>(broken.size()) < forGood)
      broken.insert(std::uniform_int_distribution<int64_t>(0, list.Count() - 1)(rng));

    for (int64_t stage = 0; stage < d.Dividor(); ++stage) {
      const downloader::StageRange r = d.jobs(stage);
      for (int64_t pos = r.begin; pos < r.end; ++pos) {
        const downloader::Tile t = list.At(pos);
        PlannedTile p;
        p.target = config::FillTemplate(provider.at(t.TilesType), t.TilesRow, t.TilesCol, t.TilesLevel)
                       .substr(base.size());
        p.stage = stage;
        std::optional<FaultSpec> f;
        if (broken.count(pos)) {
          constexpr Fault kinds[] = {Fault::kStatus500, Fault::kNotFound, Fault::kEmptyOk, Fault::kResetMidBody};
          f = FaultSpec{kinds[pick(0, 3)], -1};
          p.forGood = true;
        } else if (double x = u(rng); x < 0.10) {
          f = FaultSpec{Fault::kStatus500, pick(1, 4)};
        } else if (x < 0.16) {
          f = FaultSpec{Fault::kResetMidBody, pick(1, 3)};
        } else if (x < 0.21) {
          f = FaultSpec{Fault::kEmptyOk, pick(1, 3)};
        } else if (x < 0.23) {
          f = FaultSpec{Fault::kNotFound, pick(1, 2)};
        } else if (x < 0.25) {
          f = FaultSpec{Fault::kStall, pick(1, 2), 1, std::chrono::milliseconds(pick(50, 600))};
        } else if (x < 0.31) {
          f = FaultSpec{Fault::kGzip, -1};
        } else if (x < 0.33) {
          f = FaultSpec{Fault::kDeflate, -1};
        } else if (x < 0.35) {
          f = FaultSpec{Fault::kRawDeflate, -1};
        } else if (x < 0.40) {
          f = FaultSpec{Fault::kRedirect, -1, pick(1, 4)};
        } else if (x < 0.42) {
          f = FaultSpec{Fault::kTrickle, pick(1, 2), 1, std::chrono::milliseconds(pick(100, 400))};
        } else if (x < 0.4205) {
          // The last attempt the retry limit allows succeeds.
          f = FaultSpec{Fault::kStatus500, 10};
        }
        if (f) {
          standin.SetFault(p.target, *f);
          ++planned[f->kind];
        }
        tiles.emplace(TileKey{std::stoll(t.TilesLevel), std::stoll(t.TilesCol), std::stoll(t.TilesRow), t.TilesType},
                      std::move(p));
      }
    }
  }
};

// A temp working directory for the soak; kept (and named) when the test failed.
class SoakDir {
 public:
  SoakDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-soak-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~SoakDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    if (::testing::Test::HasFailure()) std::cout << "soak: files kept in " << path_ << "\n";
    else std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Read access to the finished file; every query failure fails the test.
class Db {
 public:
  explicit Db(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
  }
  ~Db() { sqlite3_close(db_); }

  template <typename Row>
  void Each(const std::string& sql, Row&& row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  }
  // Each row's columns as text ("NULL" for NULL), joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    Each(sql, [&](sqlite3_stmt* st) {
      std::string r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) r += "|";
        const unsigned char* v = sqlite3_column_text(st, i);
        r += v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      rows.push_back(r);
    });
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string Tail(const std::string& text, size_t n = 1500) { return text.size() > n ? text.substr(text.size() - n) : text; }

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Where in a run the kill lands.
enum class Moment { kAnyTime, kNearStageEnd, kNearRunEnd };

TEST(FaultSoak, KilledAtRandomMomentsUnderInjectedFaultsEveryTileEndsStoredOnceOrGivenUp) {
  const Settings set = Settings::FromEnv();
  std::cout << "soak: seed " << set.seed << " (replay with VANTORIX_SOAK_SEED=" << set.seed << "), kills "
            << set.kills << ", rows " << set.rows << ", stages " << set.stages << std::endl;
  RecordProperty("seed", std::to_string(set.seed));
  std::mt19937_64 rng(set.seed);

  SoakDir dir;
  testsupport::TileStandin tiles(testsupport::TileStandin::Options{96});
  testsupport::AccountStandin account;
  common::Config cfg;
  cfg.GoogleMp = cfg.GoogleMs = cfg.GaodeImg = cfg.GaodeAno = tiles.BaseUrl();
  const config::ProviderTable provider = config::BuildProviderEN(cfg);

  // Map type "2" fetches three tile types per position; 40 columns by `rows` rows at zoom 14.
  const apitest::TileRect rect{14, 9000, 6000, 9039, 6000 + static_cast<int>(set.rows) - 1};
  const json taskJson = apitest::TaskJson(rect, "2", "en");
  const std::string text = apitest::TaskTextOf(taskJson);
  downloader::MapInfo info;
  info.Type = "2";
  info.MinZ = info.MaxZ = rect.z;
  info.DbPath = "./mapTiles.db";
  info.MinLng = taskJson["minLng"];
  info.MaxLng = taskJson["maxLng"];
  info.MinLat = taskJson["minLat"];
  info.MaxLat = taskJson["maxLat"];
  info.Language = "en";
  downloader::EngineOptions plannerOptions;
  plannerOptions.cachePath = "./planner-unused.cache";
  const auto planner = downloader::NewDownLoader(info, 512, 512, set.workers, set.stages, false, false, plannerOptions);
  const int64_t total = planner->GetTaskInfo().count;
  ASSERT_EQ(total, rect.Count() * 3);
  const FaultPlan plan(*planner, provider, tiles.BaseUrl(), rng, tiles);

  const std::string options = json{{"div", set.stages}, {"work", set.workers}}.dump();
  const std::string resume = json{{"div", set.stages}, {"work", set.workers}, {"rec", true}}.dump();
  const std::string user = "soak-user";

  int64_t killsSurvived = 0;
  const std::string lastStageBanner = "第" + std::to_string(set.stages - 1) + "阶段任务开始执行";
  int64_t stageMs = 300;  // estimate of one stage's time, from the stage ends seen so far
  int run = 0;
  json finalState;
  for (;; ++run) {
    testsupport::ProgramChild program(tiles.BaseUrl(), account.BaseUrl(), run);
    ASSERT_TRUE(program.Ready()) << "run " << run << ":\n" << program.Console();
    httplib::Client& cli = *program.cli;
    ASSERT_EQ(apitest::Call(cli, "POST", "/v1/optional", run == 0 ? options : resume).status, 200) << "run " << run;
    const apitest::Answer counted = apitest::Call(cli, "GET", "/v1/mapinfo/" + text);
    ASSERT_EQ(counted.status, 200) << counted.body;
    ASSERT_EQ(counted.Json()["data"], total);
    ASSERT_EQ(apitest::Call(cli, "GET", "/v1/start/" + user).status, 200) << "run " << run;

    const bool lastRun = killsSurvived >= set.kills;
    bool completed = false;
    auto stateNow = [&] { return apitest::Call(cli, "GET", "/v1/state").Json()["data"]; };
    if (!lastRun) {
      // Wait for the chosen moment, then kill; a run that completes first ends the soak. The
      // last kill lands near the run's end half of the time, when the summary row, the report and
      // the finish hand-off are under way.
      const bool lastKill = killsSurvived + 1 == set.kills;
      const Moment moment = lastKill && std::bernoulli_distribution(0.5)(rng)
                                ? Moment::kNearRunEnd
                                : std::bernoulli_distribution(0.5)(rng) ? Moment::kAnyTime : Moment::kNearStageEnd;
      const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 80)(rng));
      // A kill at any time falls within about one stage's time, so the task gains a stage at most.
      const auto started = std::chrono::steady_clock::now();
      const auto deadline = started + std::chrono::milliseconds(std::uniform_int_distribution<int64_t>(
                                          0, 100 + stageMs * 6 / 5)(rng));
      size_t ends = 0;
      auto lastEnd = started;
      for (;;) {
        const std::string console = program.Console();
        if (const size_t n = Occurrences(console, "阶段执行完成"); n > ends) {
          const auto now = std::chrono::steady_clock::now();
          stageMs = (stageMs + std::chrono::duration_cast<std::chrono::milliseconds>(now - lastEnd).count() / (n - ends)) / 2;
          ends = n;
          lastEnd = now;
        }
        if (console.find("下载完成") != std::string::npos) {
          completed = true;
          break;
        }
        // The last stage has ended: the task row, the report and the finish hand-off follow.
        const size_t lastBanner = console.find(lastStageBanner);
        const bool runEnd = lastBanner != std::string::npos && console.find("阶段执行完成", lastBanner) != std::string::npos;
        const bool due = moment == Moment::kAnyTime        ? std::chrono::steady_clock::now() >= deadline
                         : moment == Moment::kNearStageEnd ? runEnd || ends >= 1
                                                           : runEnd;
        if (due) {
          if (moment != Moment::kAnyTime) std::this_thread::sleep_for(pause);
          break;
        }
        std::this_thread::sleep_for(2ms);
      }
      if (!completed) {
        const std::string console = program.Console();
        const size_t banners = Occurrences(console, "阶段任务开始执行");
        std::cout << "soak: run " << run << " killed "
                  << (moment == Moment::kAnyTime ? "at any time" : moment == Moment::kNearStageEnd ? "after a stage end" : "near the run's end")
                  << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
                  << " ms, " << banners << " stage(s) begun" << (console.find("set task start") != std::string::npos ? ", summary written" : "")
                  << std::endl;
        // A program that is gone before its kill crashed (or a sanitizer stopped it).
        ASSERT_TRUE(program.Kill()) << "run " << run << " ended on its own:\n" << Tail(program.Console());
        ++killsSurvived;
        continue;
      }
    }

    // Let the run end, within a limit far above its expected time: a wait past it is a hang.
    const auto until = std::chrono::steady_clock::now() + 300s;
    json s = stateNow();
    while (s["complete"] != true && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(100ms);
      s = stateNow();
    }
    ASSERT_EQ(s["complete"], true) << "run " << run << " hangs: " << s << "\n" << Tail(program.Console());
    finalState = s;
    program.Kill();
    break;
  }

  // No run printed a sanitizer report (in sanitizer builds the program's reports go to its console).
  for (int r = 0; r <= run; ++r) {
    const std::string console = testsupport::ReadAll("console-" + std::to_string(r) + ".log");
    EXPECT_EQ(console.find("Sanitizer"), std::string::npos) << "run " << r << ":\n" << Tail(console, 4000);
    EXPECT_EQ(console.find("runtime error:"), std::string::npos) << "run " << r << ":\n" << Tail(console, 4000);
  }

  // Tiles given up before a stop stay counted by the resumed runs, so the figures end the same
  // as for a run that was never stopped.
  int64_t forGood = 0;
  for (const auto& [key, p] : plan.tiles) forGood += p.forGood;
  const int64_t stored = total - forGood;

  // The file.
  Db db("mapTiles.db");
  EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::vector<std::string> tables = db.Rows("SELECT name FROM sqlite_master WHERE type='table' AND name GLOB 'map[0-9]*' ORDER BY name");
  EXPECT_EQ(static_cast<int64_t>(tables.size()), set.stages);
  std::map<TileKey, int64_t> seen;
  int64_t wrongBytes = 0, wrongStage = 0, unknown = 0;
  for (int64_t stage = 0; stage < set.stages; ++stage) {
    const std::string n = std::to_string(stage);
    db.Each("SELECT zoom_level, tile_column, tile_row, tile_type, tile_data FROM map" + n, [&](sqlite3_stmt* st) {
      const TileKey key{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                        sqlite3_column_int64(st, 3)};
      ++seen[key];
      auto it = plan.tiles.find(key);
      if (it == plan.tiles.end()) {
        ++unknown;
        return;
      }
      if (it->second.stage != stage) ++wrongStage;
      const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 4));
      const std::string bytes(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(st, 4)));
      // Compressed answers are stored decoded, so every stored tile is the plain body.
      if (bytes != testsupport::TileStandin::BodyFor(it->second.target)) ++wrongBytes;
    });
    // The stage summary: one row with the planned count and the y span of the stage's tiles.
    const downloader::StageRange r = planner->jobs(stage);
    const std::string want = "1|" + std::to_string(r.Count()) + "|v1.0|" + planner->Tiles().At(r.end - 1).TilesCol +
                             "|" + planner->Tiles().At(r.begin).TilesCol;
    EXPECT_EQ(db.Rows("SELECT id, count, version, maxY, minY FROM task" + n), std::vector<std::string>{want})
        << "task" << n;
  }
  int64_t twice = 0, lost = 0, storedForGood = 0;
  for (const auto& [key, p] : plan.tiles) {
    auto it = seen.find(key);
    const int64_t times = it == seen.end() ? 0 : it->second;
    if (p.forGood && times != 0) ++storedForGood;
    if (!p.forGood && times == 0) ++lost;
    if (times > 1) ++twice;
  }
  EXPECT_EQ(lost, 0) << "tiles never stored";
  EXPECT_EQ(twice, 0) << "tiles stored more than once";
  EXPECT_EQ(storedForGood, 0) << "tiles that never had a good answer but were stored";
  EXPECT_EQ(unknown, 0) << "rows that are no tile of the task";
  EXPECT_EQ(wrongStage, 0) << "rows in another stage's table";
  EXPECT_EQ(wrongBytes, 0) << "rows whose bytes differ from what the stand-in served";

  // The task summary: one row for the one task, counting the tiles its run gave up.
  const std::vector<std::string> taskRows = db.Rows("SELECT type, count, version, language, maxLevel, minLevel FROM task");
  ASSERT_EQ(taskRows.size(), 1u) << ::testing::PrintToString(taskRows);
  int64_t rowCount = -1;
  ASSERT_EQ(std::sscanf(taskRows[0].c_str(), "2|%" SCNd64 "|v1.0|en|14|14", &rowCount), 1) << taskRows[0];
  EXPECT_EQ(rowCount, stored) << taskRows[0];

  // The final state.
  EXPECT_EQ(finalState["complete"], true) << finalState;
  EXPECT_EQ(finalState["downloading"], false) << finalState;
  EXPECT_EQ(finalState["tiledone"], stored) << finalState;
  EXPECT_EQ(finalState["tileErr"], forGood) << finalState;
  EXPECT_DOUBLE_EQ(finalState["percent"].get<double>(), 1.0) << finalState;

  // One report entry, for the task as sent. A stop right after the report went out makes the
  // resumed run send the same entry again (the account server keeps it once), never another.
  const auto reports = account.Reports();
  ASSERT_GE(reports.size(), 1u);
  std::set<std::string> bodies;
  for (const auto& r : reports) bodies.insert(r.body);
  EXPECT_EQ(bodies.size(), 1u) << ::testing::PrintToString(bodies);
  const json body = json::parse(reports[0].body);
  EXPECT_EQ(body["uuid"], user);
  const json history = json::parse(body["history"].get<std::string>());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.begin().value(), body["account"].get<std::string>() + "_" + text);

  // The figures.
  std::ostringstream faults;
  int64_t injected = 0;
  for (Fault k : kAllKinds) {
    const int64_t n = tiles.FaultsServed(k);
    injected += n;
    faults << (faults.tellp() > 0 ? ", " : "") << KindName(k) << " " << n;
    std::string key = std::string("faults_") + KindName(k);
    for (char& c : key)
      if (c == ' ' || c == '-') c = '_';
    RecordProperty(key, std::to_string(n));
  }
  struct Figure {
    std::string key, name, value;
  };
  const std::vector<Figure> figures = {
      {"kills_survived", "kills survived", std::to_string(killsSurvived)},
      {"runs", "program runs", std::to_string(run + 1)},
      {"tiles_in_task", "tiles in task", std::to_string(total)},
      {"requests_served", "requests served", std::to_string(tiles.TotalRequests())},
      {"faults_injected", "faults injected", std::to_string(injected) + " (" + faults.str() + ")"},
      {"tiles_stored", "tiles stored", std::to_string(seen.size())},
      {"reports", "reports received", std::to_string(reports.size())},
      {"tiles_given_up", "tiles given up", std::to_string(forGood)},
  };
  std::cout << "soak: seed: " << set.seed << "\n";
  for (const Figure& f : figures) {
    std::cout << "soak: " << f.name << ": " << f.value << "\n";
    RecordProperty(f.key, f.value);
  }
  std::cout << std::flush;
}

}  // namespace
}  // namespace vantorix::soak
