/*
 * Builds and sizes one download task. The constructor fixes the settings and merges the checkpoint
 * file into the store. GetTaskInfo then decodes the map type, builds the tile list and records its
 * count. SplitTable may change the stage count afterwards. GetDownPercent reads the counters the
 * run raises.
 */
#include "downloader/downloader.h"

#include <iostream>
#include <utility>

namespace vantorix::downloader {

DownLoader::DownLoader(MapInfo info, int64_t capPipe, int64_t capQueue, int64_t maxWorker,
                       int64_t dividor, bool recover, bool addModel, EngineOptions options)
    : options_(std::move(options)),
      mapInfo(std::move(info)),
      capPipe(capPipe),
      capQueue(capQueue),
      maxWorker(maxWorker),
      recover(recover),
      addModel(addModel),
      netClient(options_.fetchTimeLimit),
      dividor(dividor) {
  // The store starts empty here, so every integer entry of the file is taken; a missing file
  // leaves it empty.
  c.Load(options_.cachePath);
}

DownLoader::~DownLoader() = default;

std::shared_ptr<DownLoader> NewDownLoader(MapInfo info, int64_t capPipe, int64_t capQueue,
                                          int64_t maxWorker, int64_t dividor, bool recover,
                                          bool addModel, EngineOptions options) {
  return std::make_shared<DownLoader>(std::move(info), capPipe, capQueue, maxWorker, dividor,
                                      recover, addModel, std::move(options));
}

TaskCount DownLoader::GetTaskInfo() {
  // Refused before any list is built, because the stage split cannot divide into fewer than one
  // stage.
  if (dividor < 1) return {0, "the number of stages must be at least 1"};
  MapTypes types = DecodeMapType(mapInfo.Type);
  if (!types.consoleLine.empty()) std::cout << (types.consoleLine + "\n") << std::flush;
  TileRangeResult list = TileRange::Make(mapInfo, types.tileTypes);
  if (!list.err.empty()) return {0, list.err};
  test(std::move(list.range));
  return {totalTiles.load(), ""};
}

void DownLoader::test(TileRange list) {
  // The list is already in stage order and a stage is a position range of it, so the split
  // itself is arithmetic: see jobs() and divideTiles().
  rawjobs = std::move(list);
  totalTiles = rawjobs.Count();
}

void DownLoader::SplitTable(int64_t count) {
  if (count < 1) return;
  dividor = count;
  totalTiles = rawjobs.Count();
}

std::tuple<double, int64_t, int64_t> DownLoader::GetDownPercent() const {
  const int64_t done = doneTiles.load();
  const int64_t err = errTiles.load();
  // With 30 done and 10 given up of 200 tiles, this gives 0.2; with 0 tiles, 0.0/0.0 gives NaN.
  const double fraction = static_cast<double>(done + err) / static_cast<double>(totalTiles.load());
  return {fraction, done, err};
}

}  // namespace vantorix::downloader
