#include "route/handler.h"

#include <cctype>
#include <iostream>
#include <system_error>
#include <thread>

#include "route/base64.h"
#include "route/envelope.h"
#include "route/map_info_json.h"
#include "route/monitor.h"
#include "route/options.h"
#include "route/user_info.h"

namespace vantorix::route::handler {

namespace {

using downloader::DownLoader;

constexpr const char* kDbPath = "./mapTiles.db";

std::shared_ptr<DownLoader> NewFromOptions(const downloader::MapInfo& task, const DownloaderOptions& o) {
  return downloader::NewDownLoader(task, o.CapPipe, o.TaskQueue, o.WorkerMax, o.Divided, o.Recover, o.AddModel);
}

// The run thread: hands its value to `finish` at its end; when it returns without one (no
// tiles), the monitor is told so that it does not wait for a value that never comes.
void RunDownload(std::shared_ptr<DownLoader> dl) {
  if (dl->Start(user.finish)) return;
  std::lock_guard lock(user.mu);
  user.runGaveNoFinish = true;
  user.runEnded.notify_all();
}

}  // namespace

void InitUser() { ResetUser(user); }

std::string BearerToken(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  if (value.size() <= kScheme.size()) return "";
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != kScheme[i]) return "";
  const size_t first = value.find_first_not_of(' ', kScheme.size());
  if (first == std::string::npos) return "";
  const size_t last = value.find_last_not_of(' ');
  return value.substr(first, last - first + 1);
}

void login(const httplib::Request&, httplib::Response& res) { res.status = 200; }

void stop(const httplib::Request&, httplib::Response& res) { res.status = 200; }

void downloaderConfig(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard change(user.changeMu);
  DownloaderOptions current;
  downloader::MapInfo task;
  bool counted = false;
  std::string baseStr;
  {
    std::lock_guard lock(user.mu);
    current = user.Options();
    task = user.MapInfo;
    counted = user.taskCounted;
    if (user.Downloader) baseStr = user.Downloader->BaseStr;
  }
  const auto next = ApplyOptions(req.body, current);
  if (!next) {
    res.status = 400;
    return;
  }
  // A counted task stays startable: the new engine object counts the same task again (the list
  // is virtual, so this is a recount, not a copy) and is cut by the new stage count.
  auto dl = NewFromOptions(task, *next);
  int64_t total = 0;
  if (counted) {
    total = dl->GetTaskInfo().count;
    dl->BaseStr = baseStr;
  }
  dl->SplitTable(next->Divided);

  std::lock_guard lock(user.mu);
  user.SetOptions(*next);
  // Taken before the engine object is replaced: the answer shows the previous one.
  const auto data = UserJson(user);
  user.Downloader = std::move(dl);
  if (counted) user.TotalTile = total;
  WriteSuccess(res, "downloader config succeess", data);
}

void mapInfo(const httplib::Request&, httplib::Response& res, const std::string& info) {
  const auto bytes = DecodeBase64Strict(info);
  if (!bytes) {
    WriteFailure(res, "get mapInfo failue");
    return;
  }
  auto decoded = DecodeMapInfo(*bytes);
  if (!decoded.ok) {
    std::cout << decoded.error << std::endl;
    WriteFailure(res, "json unmarshal faild");
    return;
  }
  decoded.info.DbPath = kDbPath;

  std::lock_guard change(user.changeMu);
  DownloaderOptions options;
  {
    std::lock_guard lock(user.mu);
    options = user.Options();
  }
  auto dl = NewFromOptions(decoded.info, options);
  dl->BaseStr = info;
  const auto count = dl->GetTaskInfo();
  // A refused task leaves the record as it was: the previous task stays startable.
  if (!count.err.empty()) {
    WriteFailure(res, kTaskRefusedPrefix + count.err);
    return;
  }
  std::lock_guard lock(user.mu);
  user.MapInfo = std::move(decoded.info);
  user.Downloader = std::move(dl);
  user.TotalTile = count.count;
  user.taskCounted = true;
  WriteSuccess(res, "set MapInfo success", count.count);
}

void start(const httplib::Request& req, httplib::Response& res, const std::string& uuid) {
  std::lock_guard change(user.changeMu);
  std::lock_guard lock(user.mu);
  auto dl = user.Downloader;
  if (!dl) {
    res.status = 500;
    return;
  }
  if (user.running) {
    WriteFailure(res, kAlreadyRunning);
    return;
  }
  // A run closes its database and leaves its counters at their final values; running the same
  // engine object again would count on top of them.
  if (user.lastStarted.lock() == dl) {
    WriteFailure(res, kAlreadyStarted);
    return;
  }
  try {
    std::thread(checkProcess).detach();
  } catch (const std::system_error&) {
    res.status = 500;
    return;
  }
  dl->Uid = uuid;
  dl->Token = BearerToken(req);
  user.running = true;
  user.runGaveNoFinish = false;
  user.lastStarted = dl;
  try {
    std::thread(RunDownload, dl).detach();
  } catch (const std::system_error&) {
    // The monitor is already waiting: let it end at once, as after a run without tiles.
    user.runGaveNoFinish = true;
    user.runEnded.notify_all();
    res.status = 500;
    return;
  }
  WriteSuccess(res, "start download success");
}

void stateInfo(const httplib::Request&, httplib::Response& res) {
  state s;
  {
    std::lock_guard lock(user.mu);
    s = user.state;
  }
  WriteSuccess(res, "get download state success", StateJson(s));
}

void confirmInfo(const httplib::Request&, httplib::Response& res) {
  nlohmann::ordered_json data;
  {
    std::lock_guard lock(user.mu);
    data = UserJson(user);
  }
  WriteSuccess(res, "get cofirm success", data);
}

}  // namespace vantorix::route::handler
