// DownLoader is the engine object of one download task: its virtual tile list and stage split,
// the run (Start) with its worker pool, stage savers and retry processors, the counters the
// progress monitor reads, and the checkpoint store. GetTaskInfo/SplitTable and the public texts
// belong to the task API's thread before Start; during a run only GetDownPercent, TotalTiles,
// the counters and PreSize may be read from other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "common/report.h"
#include "config/provider.h"
#include "downloader/checkpoint_store.h"
#include "downloader/map_info.h"
#include "downloader/tile.h"
#include "downloader/tile_client.h"
#include "downloader/tile_range.h"
#include "downloader/tile_store.h"
#include "pool/bounded_queue.h"
#include "pool/dispatcher.h"
#include "pool/handoff.h"

namespace vantorix::downloader {

// The answer of GetTaskInfo: the tile count, or the reason the task is refused.
struct TaskCount {
  int64_t count = 0;
  std::string err;  // set when the task is refused (zoom outside 0..30, count beyond 64 bits,
                    // stage count below 1)
};

// Seams for tests and tools; the program uses the defaults.
struct EngineOptions {
  std::chrono::milliseconds fetchTimeLimit = TileClient::kDefaultTimeLimit;
  std::chrono::milliseconds reportTimeLimit = common::kReportTimeLimit;
  // Replaces the choice between PROVIDER_CN and PROVIDER_EN when set.
  std::optional<config::ProviderTable> provider;
  std::string cachePath = "./.cache";
};

class DownLoader {
 public:
  DownLoader(MapInfo info, int64_t capPipe, int64_t capQueue, int64_t maxWorker, int64_t dividor,
             bool recover, bool addModel, EngineOptions options = {});
  ~DownLoader();
  DownLoader(const DownLoader&) = delete;
  DownLoader& operator=(const DownLoader&) = delete;

  // Decodes the map type, builds the virtual tile list and splits it into `dividor` stages.
  // Returns in microseconds whatever the task's size.
  TaskCount GetTaskInfo();
  // Sets the stage count and re-cuts the list. A count below 1 is ignored (the split needs one
  // stage at least); the task API refuses such options before they get here.
  void SplitTable(int64_t count);

  // The download run. False at once when the task has no tiles; otherwise runs every stage,
  // writes the task row, sends the report, hands true to `finish` (waiting until it is taken)
  // and returns true. A second call on the same DownLoader returns false at once: the first
  // run closed its database and its counters are not reset.
  bool Start(pool::Handoff<bool>& finish);

  // (doneTiles + errTiles) / totalTiles, doneTiles, errTiles. NaN fraction for a 0-tile task.
  std::tuple<double, int64_t, int64_t> GetDownPercent() const;
  int64_t TotalTiles() const { return totalTiles.load(); }

  // Copies of the settings, for the task API.
  MapInfo GetMapInfo() const { return mapInfo; }
  int64_t Dividor() const { return dividor; }
  int64_t CapPipe() const { return capPipe; }
  int64_t CapQueue() const { return capQueue; }
  int64_t MaxWorker() const { return maxWorker; }
  bool Recover() const { return recover; }
  bool AddModel() const { return addModel; }
  int64_t ExistTable() const { return existTable; }
  // The task's tile list in download order and the positions of stage i.
  const TileRange& Tiles() const { return rawjobs; }
  StageRange jobs(int64_t stage) const { return StageOf(rawjobs.Count(), dividor, stage); }
  int64_t divideTiles(int64_t stage) const { return jobs(stage).Count(); }

  // Written by the task API before the run starts; read by the run for the report.
  std::string BaseStr;
  std::string Uid;
  std::string Token;  // bearer token of the start request; kept in memory only
  // Size of the database file before the run, in bytes; written by the run.
  std::atomic<double> PreSize{0};

  // The run's steps, public so that tests can drive them one at a time.
  void initDB();
  static bool exists(const std::string& path);
  void cleanDB(const std::string& mapname, const std::string& taskname);
  void setTask();
  FetchResult getTileBinary(const std::string& url);

 private:
  using TileQueue = pool::BoundedQueue<Tile>;
  using Signal = pool::Handoff<bool>;

  void test(TileRange list);
  void saveTiles(TileQueue& pipe, Signal& done, Signal& taskdone);
  // The retry processor of one stage; closing `errtile` is the stage's cancellation.
  void errProcess(TileQueue& errtile, TileQueue& oktile, pool::Dispatcher& pool);
  // Counts a failed attempt: gives the tile up after its 11th, otherwise submits a retry.
  void retryOrGiveUp(Tile tile, TileQueue& errtile, TileQueue& oktile, pool::Dispatcher& pool);
  pool::Job tileJob(Tile tile, TileQueue& errtile, TileQueue& oktile);
  // Counts a tile that reached the saver but cannot be stored as given up.
  void giveUp();
  void saveCheckpoint();
  // Sends the download report once per task, also across a stop and resume at the run's end.
  void sendReport();

  // Constant after construction.
  const EngineOptions options_;
  const MapInfo mapInfo;
  const int64_t capPipe;
  const int64_t capQueue;
  const int64_t maxWorker;
  const bool recover;
  const bool addModel;
  TileClient netClient;
  CheckpointStore c;  // guards itself

  // Written by GetTaskInfo/SplitTable before the run; only read during it.
  TileRange rawjobs;                  // the task's tiles in download order
  int64_t dividor;                    // number of stages
  std::atomic<int64_t> totalTiles{0};
  config::ProviderTable provider;     // chosen at run start, then only read

  // Written by the run's thread before it starts the stage's saver; read by that saver.
  int64_t curtast = 0;
  int64_t existTable = 0;
  TileStore db;  // opened by initDB, used by the saver and setTask, closed by the run

  std::atomic<bool> started_{false};  // set by the first Start

  // Atomic: raised by the saver (done) and the retry processor (err), read by the monitor.
  std::atomic<int64_t> errTiles{0};
  std::atomic<int64_t> taskerrTile{0};
  std::atomic<int64_t> doneTiles{0};
  std::atomic<int64_t> taskdoneTile{0};
};

std::shared_ptr<DownLoader> NewDownLoader(MapInfo info, int64_t capPipe, int64_t capQueue,
                                          int64_t maxWorker, int64_t dividor, bool recover,
                                          bool addModel, EngineOptions options = {});

}  // namespace vantorix::downloader
