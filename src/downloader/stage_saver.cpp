// The stage saver (one thread per stage) and the task summary row.
#include <chrono>
#include <ctime>
#include <iostream>

#include "common/local_time.h"
#include "config/provider.h"
#include "downloader/downloader.h"

namespace vantorix::downloader {

namespace {

using namespace std::chrono_literals;

// How long the saver waits for a tile before it looks at the counters again: the last event
// of a stage may be a tile given up by the retry processor, which never reaches the queue.
constexpr auto kEmptyPollPause = 1ms;

}  // namespace

void DownLoader::giveUp() {
  ++errTiles;
  ++taskerrTile;
}

void DownLoader::saveCheckpoint() { c.Save(options_.cachePath); }

void DownLoader::saveTiles(TileQueue& pipe, Signal& done, Signal& taskdone) {
  const int64_t s = curtast;
  const int64_t n = existTable + s;
  const StageRange range = jobs(s);
  const int64_t planned = range.Count();

  StageWriter writer = db.BeginStage(n);
  const std::string openError = writer.Error();
  if (!openError.empty()) std::cout << ("saveTile err " + openError + "\n") << std::flush;

  for (;;) {
    std::optional<Tile> tile = pipe.TakeFor(kEmptyPollPause);
    if (tile) {
      if (!openError.empty()) {
        // Nowhere to write: the tile is accounted for as given up so the stage still ends.
        giveUp();
        continue;
      }
      if (std::string err = writer.SaveTile(*tile); !err.empty()) {
        std::cout << ("saveTile err " + err + "\n") << std::flush;
        giveUp();
        continue;
      }
      ++doneTiles;
      ++taskdoneTile;
      continue;
    }
    if (taskerrTile.load() + taskdoneTile.load() >= planned) break;
  }
  taskdoneTile = 0;
  taskerrTile = 0;

  // An empty stage has no first and last tile: its bounds are NULL.
  std::optional<std::string> maxY, minY;
  if (planned > 0) {
    minY = rawjobs.At(range.begin).TilesCol;
    maxY = rawjobs.At(range.end - 1).TilesCol;
  }
  if (openError.empty()) {
    writer.Finish(planned, config::VERSION, common::LocalTimeText(std::time(nullptr), ' '), maxY, minY);
  }
  db.CreateStageIndex(n);

  // The counts and the next stage are saved together: a stop at any point then either repeats
  // this whole stage with the old counts, or goes on after it with the new ones. Every tile of
  // the stage is saved or given up by now, so errTiles covers exactly the stages before s + 1.
  c.SetAll({{"doneTiles", doneTiles.load()}, {"errTiles", errTiles.load()}, {"start", s + 1}});
  saveCheckpoint();

  taskdone.Put(true);
  if (s == dividor - 1) done.Put(true);
}

void DownLoader::setTask() {
  // The row's id is recorded before the row is written: a resume after a stop at the end of the
  // run finds this task's row in place and does not add a second one.
  TaskSummary row;
  if (std::optional<int64_t> id = c.Get("taskRow"); id && *id > 0) {
    if (db.HasTaskRow(*id)) return;
    row.Id = id;
  } else {
    row.Id = db.NextTaskId();
  }
  if (row.Id) {
    c.Set("taskRow", *row.Id);
    saveCheckpoint();
  }
  row.Type = mapInfo.Type;
  row.Count = totalTiles.load() - errTiles.load();
  row.Version = config::VERSION;
  row.Language = mapInfo.Language;
  row.Date = common::LocalTimeText(std::time(nullptr), ' ');
  row.MaxLevel = mapInfo.MaxZ;
  row.MinLevel = mapInfo.MinZ;
  db.InsertTaskSummary(row);
}

}  // namespace vantorix::downloader
