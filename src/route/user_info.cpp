/*
 * Holds the process-wide user record and its JSON forms. Options and SetOptions move the six
 * option members in and out as one DownloaderOptions. ResetUser returns every field to its
 * starting value while holding both locks. StateJson and UserJson build ordered objects, so the
 * keys come out in insertion order.
 */
#include "route/user_info.h"

#include "route/envelope.h"
#include "route/map_info_json.h"

namespace vantorix::route::handler {

using nlohmann::ordered_json;

// The record is allocated and never freed, so it stays valid during static destruction.
UserInfo& user = *new UserInfo();

DownloaderOptions UserInfo::Options() const {
  return {Divided, CapPipe, TaskQueue, WorkerMax, Recover, AddModel};
}

void UserInfo::SetOptions(const DownloaderOptions& o) {
  Divided = o.Divided;
  CapPipe = o.CapPipe;
  TaskQueue = o.TaskQueue;
  WorkerMax = o.WorkerMax;
  Recover = o.Recover;
  AddModel = o.AddModel;
}

void ResetUser(UserInfo& u) {
  // Takes changeMu before mu; other code that holds both should take them in the same order.
  std::lock_guard change(u.changeMu);
  std::lock_guard lock(u.mu);
  u.Downloader.reset();
  u.MapInfo = downloader::MapInfo{};
  u.SetOptions(DownloaderOptions{});
  u.TotalTile = 0;
  u.state = handler::state{};
  u.taskCounted = false;
  u.running = false;
  u.runGaveNoFinish = false;
  u.lastStarted.reset();
}

ordered_json StateJson(const state& s) {
  ordered_json j = ordered_json::object();
  j["percent"] = JsonDouble(s.Percent);
  j["tiledone"] = s.TileDone;
  j["tileErr"] = s.TileErr;
  j["complete"] = s.Complete;
  j["downloading"] = s.Downloading;
  return j;
}

ordered_json UserJson(const UserInfo& u) {
  ordered_json j = ordered_json::object();
  if (u.Downloader) {
    ordered_json d = ordered_json::object();
    d["BaseStr"] = u.Downloader->BaseStr;
    d["Uid"] = u.Downloader->Uid;
    // PreSize is read through load(), taking one atomic snapshot.
    d["PreSize"] = JsonDouble(u.Downloader->PreSize.load());
    j["Downloader"] = std::move(d);
  } else {
    // The key is always present, with null when no downloader exists.
    j["Downloader"] = nullptr;
  }
  j["MapInfo"] = MapInfoJson(u.MapInfo);
  j["div"] = u.Divided;
  j["cap"] = u.CapPipe;
  j["task"] = u.TaskQueue;
  j["work"] = u.WorkerMax;
  j["rec"] = u.Recover;
  j["add"] = u.AddModel;
  j["totalTile"] = u.TotalTile;
  return j;
}

}  // namespace vantorix::route::handler
