// UserInfo is the one process-wide user record that the task API, the progress monitor and the
// download run share. Every field but `finish` is guarded by `mu`; `finish` guards itself.
// Handlers that change the record also hold `changeMu` for their whole request, so an engine
// object is always built from the options and task that are committed with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "downloader/downloader.h"
#include "downloader/map_info.h"
#include "pool/handoff.h"
#include "route/options.h"
#include "route/state.h"

namespace vantorix::route::handler {

struct UserInfo {
  // Orders the handlers that change the record; taken before `mu`, never while holding it.
  std::mutex changeMu;
  mutable std::mutex mu;

  // Guarded by mu.
  std::shared_ptr<downloader::DownLoader> Downloader;  // Downloader: the current task's engine
  downloader::MapInfo MapInfo;                         // MapInfo: the current task
  int64_t Divided = 1;                                 // div
  int64_t CapPipe = 512;                               // cap
  int64_t TaskQueue = 512;                             // task
  int64_t WorkerMax = 128;                             // work
  bool Recover = false;                                // rec
  bool AddModel = false;                               // add
  int64_t TotalTile = 0;                               // totalTile
  handler::state state;                                // written whole by the monitor only

  // Guards itself. The run hands one value at its end; the monitor takes it.
  pool::Handoff<bool> finish;

  // Guarded by mu: bookkeeping of runs beyond the fields above.
  bool taskCounted = false;  // a task request has been accepted since start-up
  bool running = false;      // from a start until its monitor has written the final state
  bool runGaveNoFinish = false;                       // the run returned without handing a value
  std::condition_variable runEnded;                   // signals runGaveNoFinish
  std::weak_ptr<downloader::DownLoader> lastStarted;  // an engine object runs at most once

  DownloaderOptions Options() const;  // mu held
  void SetOptions(const DownloaderOptions& o);  // mu held
};

// The record lives as long as the process and is never destroyed, so a run or monitor thread
// that is still returning when the process ends never touches a destroyed record.
extern UserInfo& user;

// Puts the start values back into every field but `finish`; mu must not be held.
void ResetUser(UserInfo& u);

// The JSON form: Downloader (null or BaseStr/Uid/PreSize), MapInfo, div, cap, task, work, rec,
// add, totalTile, in this order. mu held.
nlohmann::ordered_json UserJson(const UserInfo& u);

}  // namespace vantorix::route::handler
