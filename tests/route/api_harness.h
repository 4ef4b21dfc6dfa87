// Shared harness of the task API tests: a temp working directory, the tile and account stand-ins
// on loopback, the configured server on a free port of 127.0.0.1, and small helpers to build
// tasks and talk to the API. One harness per test; tests of one binary run one at a time.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/config.h"
#include "config/provider.h"
#include "route/base64.h"
#include "route/handler.h"
#include "route/router.h"
#include "route/user_info.h"
#include "support/account_standin.h"
#include "support/tile_standin.h"

namespace vantorix::apitest {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A rectangle given by the tile numbers of its corners at zoom z; the texts are the tile
// centres with six decimals, as the page sends them.
struct TileRect {
  int z;
  int x0, y0, x1, y1;  // inclusive
  int64_t Count() const { return int64_t(x1 - x0 + 1) * (y1 - y0 + 1); }
};

inline std::string Lng(int x, int z) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", (x + 0.5) / std::ldexp(1.0, z) * 360.0 - 180.0);
  return buf;
}

inline std::string Lat(int y, int z) {
  const double n = M_PI * (1 - 2 * (y + 0.5) / std::ldexp(1.0, z));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", std::atan(std::sinh(n)) * 180.0 / M_PI);
  return buf;
}

// The task JSON of the page for a rectangle (north edge first, as minLat).
inline json TaskJson(const TileRect& r, const std::string& type = "0", const std::string& lang = "en") {
  return json{{"type", type},         {"minZ", r.z},          {"maxZ", r.z},
              {"minLng", Lng(r.x0, r.z)}, {"maxLng", Lng(r.x1, r.z)}, {"minLat", Lat(r.y0, r.z)},
              {"maxLat", Lat(r.y1, r.z)}, {"lang", lang}};
}

// Base64 of JSON text, padded with blanks until it has no "/" (a "/" would split the path).
inline std::string TaskText(const std::string& jsonText) {
  std::string text = jsonText;
  for (;;) {
    std::string b64 = route::EncodeBase64(text);
    if (b64.find('/') == std::string::npos) return b64;
    text += ' ';
  }
}
inline std::string TaskTextOf(const json& task) { return TaskText(task.dump()); }

// The target (path and query) of the road-map tile x, y, z under the English table.
inline std::string RoadTarget(const std::string& base, int x, int y, int z) {
  const std::string url = config::FillTemplate(config::PROVIDER_EN.at(0), std::to_string(x), std::to_string(y),
                                               std::to_string(z));
  return url.substr(base.size());
}

struct Answer {
  int status = 0;
  std::string body;
  std::string contentType;
  json Json() const { return json::parse(body); }
};

inline Answer Call(httplib::Client& cli, const std::string& method, const std::string& path,
                   const std::string& body = "", const httplib::Headers& headers = {}) {
  httplib::Result r = method == "POST" ? cli.Post(path, headers, body, "application/json") : cli.Get(path, headers);
  if (!r) return Answer{-1, "", ""};
  return Answer{r->status, r->body, r->get_header_value("Content-Type")};
}

// Rows of every map<N> table: total rows, distinct tiles, and whether each tile's bytes are
// those the stand-in serves for its target.
struct StoreSummary {
  int64_t rows = 0;
  int64_t distinct = 0;
  int64_t wrongBytes = 0;
  int64_t stageTables = 0;
  std::string integrity;
};

inline StoreSummary SummariseStore(const std::string& path, const std::string& base) {
  StoreSummary s;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return s;
  }
  auto each = [&](const std::string& sql, auto&& row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* st) { s.integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)); });
  std::vector<std::string> tables;
  each("SELECT name FROM sqlite_master WHERE type='table' AND name GLOB 'map[0-9]*'",
       [&](sqlite3_stmt* st) { tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); });
  s.stageTables = static_cast<int64_t>(tables.size());
  std::string all;
  for (const auto& t : tables) {
    if (!all.empty()) all += " UNION ALL ";
    all += "SELECT zoom_level, tile_column, tile_row, tile_type, tile_data FROM " + t;
  }
  if (all.empty()) {
    sqlite3_close(db);
    return s;
  }
  each("SELECT zoom_level, tile_column, tile_row, tile_type, tile_data FROM (" + all + ")", [&](sqlite3_stmt* st) {
    ++s.rows;
    const int z = sqlite3_column_int(st, 0);
    const int y = sqlite3_column_int(st, 1);
    const int x = sqlite3_column_int(st, 2);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 4));
    const std::string bytes(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(st, 4)));
    if (bytes != testsupport::TileStandin::BodyFor(RoadTarget(base, x, y, z))) ++s.wrongBytes;
  });
  each("SELECT COUNT(*) FROM (SELECT DISTINCT zoom_level, tile_column, tile_row, tile_type FROM (" + all + "))",
       [&](sqlite3_stmt* st) { s.distinct = sqlite3_column_int64(st, 0); });
  sqlite3_close(db);
  return s;
}

// A fresh temp directory made the working directory for the test's lifetime.
class TempWorkDir {
 public:
  TempWorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-api-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The server under test in this process, with tile bases and the account server on stand-ins.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::Config cfg;
    cfg.Port = ":0";
    cfg.Url = "http://127.0.0.1";
    cfg.EmberSvr = account.BaseUrl();
    cfg.GoogleMp = cfg.GoogleMs = cfg.GaodeImg = cfg.GaodeAno = tiles.BaseUrl();
    cfg.Lan = "en";
    common::Cfg = cfg;
    config::InitProviders();
    route::handler::InitUser();
    server = route::BuildServer(common::Cfg, "");
    port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    serving = std::thread([this] { server->listen_after_bind(); });
    // httplib's stop() is a no-op until the accept loop runs, so a test that ended before then
    // would hang in TearDown; wait for the loop here.
    while (!server->is_running()) std::this_thread::sleep_for(1ms);
    cli = std::make_unique<httplib::Client>("127.0.0.1", port);
    cli->set_read_timeout(30, 0);
  }

  void TearDown() override {
    // A test that started a run waits for it; make sure nothing is left running into the next one.
    WaitUntilComplete(60s);
    cli.reset();
    server->stop();
    if (serving.joinable()) serving.join();
  }

  Answer Get(const std::string& path, const httplib::Headers& headers = {}) { return Call(*cli, "GET", path, "", headers); }
  Answer Post(const std::string& path, const std::string& body) { return Call(*cli, "POST", path, body); }
  json Confirm() { return Get("/v1/confirm").Json()["data"]; }
  json State() { return Get("/v1/state").Json()["data"]; }

  // Polls /v1/state until complete (or the limit); returns the last state seen.
  json WaitUntilComplete(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    json s = State();
    bool running = false;
    while (std::chrono::steady_clock::now() < until) {
      // The monitor writes the final state and clears `running` under one lock, so a state read
      // after seeing `running` false is the final one (read the other way round it may be stale).
      {
        std::lock_guard lock(route::handler::user.mu);
        running = route::handler::user.running;
      }
      s = State();
      if (!running) break;
      std::this_thread::sleep_for(50ms);
    }
    return s;
  }

  TempWorkDir dir;
  testsupport::TileStandin tiles;
  testsupport::AccountStandin account;
  std::unique_ptr<httplib::Server> server;
  std::thread serving;
  int port = 0;
  std::unique_ptr<httplib::Client> cli;
};

}  // namespace vantorix::apitest
