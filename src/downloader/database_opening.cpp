// The run's opening of the tile database: measuring it, creating the stage tables, add mode
// and the emptying of the stage a resume repeats. Runs on the run's thread before any other
// thread uses the database.
#include <sys/stat.h>

#include <iostream>
#include <limits>

#include "downloader/downloader.h"

namespace vantorix::downloader {

namespace {

void PrintLine(const std::string& line) { std::cout << (line + "\n") << std::flush; }

}  // namespace

bool DownLoader::exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void DownLoader::cleanDB(const std::string& mapname, const std::string& taskname) {
  CleanResult r = db.CleanStage(mapname, taskname);
  for (int i = 0; i < r.CleanErrLines; ++i) PrintLine("clean err");
}

void DownLoader::initDB() {
  const bool isExist = exists(mapInfo.DbPath);
  if (isExist) {
    // The report measures the growth of this same file, so it is measured by its own path.
    if (auto size = FileSize(mapInfo.DbPath)) PreSize = static_cast<double>(*size);
    else PrintLine("读取文件失败");
  }
  db.Open(mapInfo.DbPath);  // a failed open shows up as failing statements later
  if (!isExist) {
    for (int64_t i = 0; i < dividor; ++i) db.CreateStageTables(i);
    db.CreateTaskTable();
  }

  if (recover) {
    // Only a checkpoint written by a run of this kind of task is trusted; negative values are
    // not ours and count as absent, and so is an offset whose stage tables could not be numbered.
    if (auto offset = c.Get("existTable");
        offset && *offset >= 0 && *offset <= std::numeric_limits<int64_t>::max() - dividor) {
      existTable = *offset;
    }
    std::optional<int64_t> start = c.Get("start");
    if (start && *start < 0) start.reset();
    if (!start) {
      PrintLine("获取cache数据失败!!!");
    } else {
      PrintLine("获取cache数据 " + std::to_string(*start));
      // A start at or past the last stage names no stage of this task: nothing to repeat.
      if (*start < dividor) {
        const std::string n = std::to_string(existTable + *start);
        cleanDB("map" + n, "task" + n);
      }
    }
  } else {
    if (addModel) {
      CountResult count = db.CountMapTables();
      if (!count.Error.empty()) {
        PrintLine("读取现有数据库资料错误 " + count.Error);
      } else {
        existTable = count.Count;
        for (int64_t i = 0; i < dividor; ++i) db.CreateStageTables(existTable + i);
      }
    }
    // Every fresh opening records the offset it uses and starts the checkpoint over, so a
    // resume never takes another task's offset, stage, count, summary row or report.
    c.SetAll({{"existTable", existTable},
              {"start", 0},
              {"doneTiles", 0},
              {"errTiles", 0},
              {"taskRow", 0},
              {"reportAt", 0},
              {"reportMiB", 0},
              {"reported", 0}});
    c.Save(options_.cachePath);
  }

  // An older file may hold fewer stage tables than this task needs; the saver must find its own.
  for (int64_t i = 0; i < dividor; ++i) db.CreateStageTables(existTable + i);
  db.CreateTaskTable();
}

}  // namespace vantorix::downloader
