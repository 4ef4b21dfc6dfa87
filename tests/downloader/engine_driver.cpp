// A small program that runs one download in a given directory against a given tile service,
// so tests can kill a real run at any moment and resume it.
//   engine_driver <dir> <tile base url> <recover 0|1> <stages>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "downloader/downloader.h"

int main(int argc, char** argv) {
  using namespace vantorix;
  if (argc != 5) {
    std::fprintf(stderr, "usage: engine_driver <dir> <tile base url> <recover 0|1> <stages>\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) return 3;
  const std::string base = argv[2];
  downloader::MapInfo task;
  task.Type = "2";
  task.MinZ = 1;
  task.MaxZ = 4;
  task.DbPath = "./mapTiles.db";
  task.MinLng = "-180";
  task.MaxLng = "180";
  task.MinLat = "85";
  task.MaxLat = "-85";
  task.Language = "zh";

  downloader::EngineOptions options;
  options.fetchTimeLimit = std::chrono::seconds(5);
  options.reportTimeLimit = std::chrono::milliseconds(200);
  config::ProviderTable provider;
  for (int64_t t = 0; t <= 2; ++t) provider[t] = base + "/t" + std::to_string(t) + "/{z}/{x}/{y}.png";
  options.provider = provider;

  auto d = downloader::NewDownLoader(task, 16, 16, 8, std::stoll(argv[4]), std::string(argv[3]) == "1", false, options);
  if (!d->GetTaskInfo().err.empty()) return 4;
  pool::Handoff<bool> finish;
  std::thread monitor([&] { finish.Take(); });
  const bool ran = d->Start(finish);
  monitor.join();
  return ran ? 0 : 5;
}
