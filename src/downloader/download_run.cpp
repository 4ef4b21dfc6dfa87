// The download run: stages one after the other over a worker pool, tile jobs and the retry
// processor with its attempt limit.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <thread>

#include "common/report.h"
#include "config/provider.h"
#include "downloader/downloader.h"

namespace vantorix::downloader {

namespace {

// A tile is given up once it has failed this many times after its first attempt.
constexpr int64_t kMaxRetries = 10;

void Print(const std::string& text) { std::cout << text << std::flush; }

}  // namespace

FetchResult DownLoader::getTileBinary(const std::string& url) { return netClient.Fetch(url); }

pool::Job DownLoader::tileJob(Tile tile, TileQueue& errtile, TileQueue& oktile) {
  return [this, tile = std::move(tile), &errtile, &oktile]() mutable {
    auto tpl = provider.find(tile.TilesType);
    const std::string url =
        tpl == provider.end() ? std::string()
                              : config::FillTemplate(tpl->second, tile.TilesRow, tile.TilesCol, tile.TilesLevel);
    FetchResult r = getTileBinary(url);
    tile.TilesBinary = std::move(r.Body);
    if (r.Ok()) oktile.Put(std::move(tile));
    else errtile.Put(std::move(tile));
  };
}

void DownLoader::retryOrGiveUp(Tile tile, TileQueue& errtile, TileQueue& oktile, pool::Dispatcher& pool) {
  ++tile.CountFail;
  if (tile.CountFail > kMaxRetries) {
    giveUp();
    return;
  }
  pool.Submit(tileJob(std::move(tile), errtile, oktile));
}

void DownLoader::errProcess(TileQueue& errtile, TileQueue& oktile, pool::Dispatcher& pool) {
  while (std::optional<Tile> tile = errtile.Take()) retryOrGiveUp(std::move(*tile), errtile, oktile, pool);
}

void DownLoader::sendReport() {
  // The entry's time and size are recorded before it goes out and its delivery after: a resume
  // after a stop at the end of the run sends nothing once the report was answered, and else
  // the same entry again, which the account server keeps once.
  if (c.Get("reported").value_or(0) == 1) return;
  std::optional<int64_t> at = c.Get("reportAt");
  std::optional<int64_t> mib = c.Get("reportMiB");
  if (!at || *at <= 0 || !mib) {
    const std::optional<int64_t> size = FileSize(mapInfo.DbPath);
    if (!size) {
      Print("读取文件失败\n");
      return;
    }
    at = static_cast<int64_t>(std::time(nullptr));
    mib = static_cast<int64_t>(std::ceil((static_cast<double>(*size) - PreSize.load()) / 1048576.0));
    c.SetAll({{"reportAt", *at}, {"reportMiB", *mib}});
    saveCheckpoint();
  }
  const std::string sizeText = common::ShortestNumberText(static_cast<double>(*mib));
  if (common::UdataDowloadInfo(Uid, sizeText, BaseStr, Token, options_.reportTimeLimit, static_cast<std::time_t>(*at))) {
    c.Set("reported", 1);
    saveCheckpoint();
  }
}

bool DownLoader::Start(pool::Handoff<bool>& finish) {
  if (totalTiles.load() == 0) return false;
  if (started_.exchange(true)) return false;
  if (options_.provider) provider = *options_.provider;
  else provider = mapInfo.Language == "zh" ? config::PROVIDER_CN : config::PROVIDER_EN;

  initDB();

  TileQueue tilesPipe(capPipe);
  Signal done;
  Signal taskdone;
  std::unique_ptr<pool::Dispatcher> pool = pool::NewDispatcher(maxWorker, capQueue);
  pool->Run();

  int64_t first = 0;
  if (recover) {
    Print("进入cache\n");
    std::optional<int64_t> start = c.Get("start");
    // Without a usable start the resume begins at stage 0; the opening emptied nothing.
    if (start && *start >= 0) first = *start;
    Print("获取 cache data " + std::to_string(first) + "\n");
    // The count is saved together with the next stage, so it covers the stages before `first`
    // at most; a count outside that was not written by a run of this task and counts as none.
    const int64_t saved = c.Get("doneTiles").value_or(0);
    const int64_t given = c.Get("errTiles").value_or(0);
    const bool fits = saved >= 0 && saved <= jobs(first).begin;
    doneTiles = fits ? saved : 0;
    // Tiles given up before the stop stay counted, so the final figures and the summary's
    // count match what the file holds. A checkpoint from before this key holds none.
    errTiles = fits && given >= 0 && given <= jobs(first).begin - saved ? given : 0;
  }

  for (int64_t k = first; k < dividor; ++k) {
    curtast = k;
    c.Set("start", k);
    saveCheckpoint();
    Print("-------------------------第" + std::to_string(k) + "阶段任务开始执行------------------");

    const StageRange range = jobs(k);
    // Room for every tile of the stage, so a worker never waits to report a failure; it only
    // holds the tiles that failed and wait for their retry.
    TileQueue errtile(range.Count());
    std::thread saver([&] { saveTiles(tilesPipe, done, taskdone); });

    // Jobs are made one by one as the queue takes them, never the whole stage at once.
    TileCursor cursor = rawjobs.Walk(range.begin, range.end);
    while (std::optional<Tile> tile = cursor.Next()) {
      pool->Submit(tileJob(std::move(*tile), errtile, tilesPipe));
      // Failures pile up here until every first attempt is submitted; past a queue's worth,
      // the run retries them itself so that they cannot grow with the stage.
      while (errtile.Size() > std::max<int64_t>(capQueue, 0)) {
        if (std::optional<Tile> failed = errtile.TryTake())
          retryOrGiveUp(std::move(*failed), errtile, tilesPipe, *pool);
      }
    }
    std::thread retries([&] { errProcess(errtile, tilesPipe, *pool); });

    taskdone.Take();
    Print("阶段执行完成\n");
    errtile.Close();  // the stage's cancellation: ends its retry processor
    retries.join();
    if (k == dividor - 1) done.Take();
    saver.join();
  }
  // Every tile is accounted for, so every job has returned: the pool's threads are let go
  // instead of staying parked for the life of the process.
  pool->Stop();

  setTask();
  db.Close();
  Print("set task start\n");
  sendReport();
  Print("set task success\n");
  finish.Put(true);
  return true;
}

}  // namespace vantorix::downloader
