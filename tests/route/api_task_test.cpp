// The task API over real HTTP: start values, each failure answer, the options and task requests,
// and full downloads against the tile stand-in watched through /v1/state.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "route/api_harness.h"

namespace vantorix::apitest {
namespace {

// The exact /v1/confirm body of a fresh server: no engine object, a MapInfo whose type is null and
// whose other members are zero or empty, and the options div 1, cap 512, task 512, work 128. Tests
// compare this byte for byte, so member order and spelling are part of what is checked.
constexpr const char* kStartConfirm =
    R"({"code":1,"data":{"Downloader":null,"MapInfo":{"type":null,"minZ":0,"maxZ":0,"DbPath":"","minLng":"",)"
    R"("maxLng":"","minLat":"","maxLat":"","lang":""},"div":1,"cap":512,"task":512,"work":128,"rec":false,)"
    R"("add":false,"totalTile":0},"message":"get cofirm success"})";
// The /v1/state body before any run: zero counts and both flags false. Because it is compared as
// text, the member order percent, tiledone, tileErr, complete, downloading is fixed.
constexpr const char* kStartState =
    R"({"code":1,"data":{"percent":0,"tiledone":0,"tileErr":0,"complete":false,"downloading":false},)"
    R"("message":"get download state success"})";

// 6 x 5 road-map tiles at zoom 10.
const TileRect kSmall{10, 500, 300, 505, 304};

using ApiStart = ApiTest;

// Both start records come back with status 200 and the UTF-8 JSON content type. A change to any
// default option or to member order in either record breaks this test.
TEST_F(ApiStart, ConfirmAndStateAnswerTheStartValues) {
  const Answer confirm = Get("/v1/confirm");
  EXPECT_EQ(confirm.status, 200);
  EXPECT_EQ(confirm.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(confirm.body, kStartConfirm);
  const Answer state = Get("/v1/state");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(state.body, kStartState);
}

TEST_F(ApiStart, LoginAndStopAnswerEmptyAndChangeNothing) {
  // Each call carries a "{}" body and must answer 200 with an empty body. The confirm check
  // afterwards shows that neither request created an engine object or touched the options.
  for (const auto& [method, path] : {std::pair{"POST", "/v1/login"}, std::pair{"GET", "/v1/stop"}}) {
    const Answer a = Call(*cli, method, path, "{}");
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body, "") << path;
  }
  EXPECT_EQ(Get("/v1/confirm").body, kStartConfirm);
}

// With no task or options request made there is no engine object, so a start answers 500 with an
// empty body. State and confirm must still read as at start.
TEST_F(ApiStart, StartWithoutEngineObjectIs500AndStartsNothing) {
  const Answer a = Get("/v1/start/abc");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "");
  std::this_thread::sleep_for(600ms);  // one monitor interval: nothing may have begun polling
  EXPECT_EQ(Get("/v1/state").body, kStartState);
  EXPECT_EQ(Get("/v1/confirm").body, kStartConfirm);
}

using ApiFailures = ApiTest;

// Every refused task or options request leaves the record exactly as it was.
TEST_F(ApiFailures, RefusedRequestsAnswerTheirFailureAndChangeNothing) {
  // A valid task is set first so that `before` is a filled record; a refused request that cleared
  // or replaced the task would then show up as a changed confirm body.
  ASSERT_EQ(Get("/v1/mapinfo/" + TaskTextOf(TaskJson(kSmall))).status, 200);
  const std::string before = Get("/v1/confirm").body;

  // One row per refused request: the method, path and body to send, plus the expected status and
  // message. The message "refused" is a marker meaning only the kTaskRefusedPrefix is checked, not
  // the full text.
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    std::string message;  // empty: the answer has an empty body
  };
  // Base64 that is not strict fails before any JSON is read ("get mapInfo failue"). Text that
  // decodes but is not a task object fails as "json unmarshal faild". Zooms outside 0..30 are
  // refused with a prefixed reason. Every bad options body answers 400 with an empty body.
  const std::vector<Case> cases = {
      {"not base64", "GET", "/v1/mapinfo/abc", "", 404, "get mapInfo failue"},
      {"base64 without padding", "GET", "/v1/mapinfo/" + route::EncodeBase64("{}").substr(0, 3), "", 404,
       "get mapInfo failue"},
      {"url-safe base64", "GET", "/v1/mapinfo/e30-", "", 404, "get mapInfo failue"},
      {"minZ as text", "GET", "/v1/mapinfo/" + TaskText(R"({"type":"0","minZ":"3","maxZ":4})"), "", 404,
       "json unmarshal faild"},
      {"not JSON", "GET", "/v1/mapinfo/" + TaskText("not json"), "", 404, "json unmarshal faild"},
      {"JSON array", "GET", "/v1/mapinfo/" + TaskText("[1]"), "", 404, "json unmarshal faild"},
      {"zoom above 30", "GET", "/v1/mapinfo/" + TaskText(R"({"type":"0","minZ":3,"maxZ":31})"), "", 404, "refused"},
      {"negative zoom", "GET", "/v1/mapinfo/" + TaskText(R"({"type":"0","minZ":-1,"maxZ":2})"), "", 404, "refused"},
      {"options div 0", "POST", "/v1/optional", R"({"div":0})", 400, ""},
      {"options work as text", "POST", "/v1/optional", R"({"work":"256"})", 400, ""},
      {"options add as number", "POST", "/v1/optional", R"({"add":1})", 400, ""},
      {"options cap beyond bound", "POST", "/v1/optional", R"({"cap":1000000})", 400, ""},
      {"options array", "POST", "/v1/optional", "[]", 400, ""},
      {"options not JSON", "POST", "/v1/optional", "div=4", 400, ""},
  };
  // Each case runs against the same server in order, so a case that changed the record would also
  // upset the cases after it; the confirm check at the end of each round pins the change to that
  // case.
  for (const auto& c : cases) {
    const Answer a = Call(*cli, c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(a.body, "") << c.name;
    } else {
      const json j = json::parse(a.body, nullptr, false);
      ASSERT_TRUE(j.is_object()) << c.name << ": " << a.body;
      EXPECT_EQ(a.contentType, "application/json; charset=utf-8") << c.name;
      EXPECT_EQ(j["code"], "0") << c.name;  // the text "0", not the number
      // Failure answers carry only code and message, and code must be the first member of the
      // object.
      EXPECT_FALSE(j.contains("data")) << c.name;
      EXPECT_EQ(j.begin().key(), "code") << c.name;
      // For a zoom refusal the message must start with kTaskRefusedPrefix and be longer than it,
      // so some reason is appended after the prefix.
      if (c.message == "refused") {
        EXPECT_EQ(j["message"].get<std::string>().rfind(route::handler::kTaskRefusedPrefix, 0), 0u) << c.name;
        EXPECT_GT(j["message"].get<std::string>().size(), std::string(route::handler::kTaskRefusedPrefix).size())
            << c.name;
      } else {
        EXPECT_EQ(j["message"], c.message) << c.name;
      }
    }
    // The record must still equal `before`, including the task set at the start of the test.
    EXPECT_EQ(Get("/v1/confirm").body, before) << c.name;
  }
}

// Here minZ is given as text, so decoding fails. The decoder's error must reach stdout as one line
// ending in '\n' and must name the bad member.
TEST_F(ApiFailures, UndecodableTaskPrintsTheParserErrorOnItsOwnLine) {
  // Capture starts before the request because the server handles it in this process and prints
  // while answering.
  testing::internal::CaptureStdout();
  const Answer a = Get("/v1/mapinfo/" + TaskText(R"({"type":"0","minZ":"3"})"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.Json()["message"], "json unmarshal faild");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(out.find("minZ"), std::string::npos) << out;
}

using ApiTask = ApiTest;

// The client's DbPath is overwritten. The answer's data is the tile count: kSmall spans columns
// 500..505 (6) by rows 300..304 (5), so 6 x 5 = 30.
TEST_F(ApiTask, TaskIsCountedWithItsDatabasePathForcedAndTextKept) {
  json task = TaskJson(kSmall);
  task["DbPath"] = "/tmp/elsewhere.db";
  const std::string text = TaskTextOf(task);
  const Answer a = Get("/v1/mapinfo/" + text);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, R"({"code":1,"data":30,"message":"set MapInfo success"})");

  const json c = Confirm();
  // Whatever path the task names, the store is always ./mapTiles.db.
  EXPECT_EQ(c["MapInfo"]["DbPath"], "./mapTiles.db");
  EXPECT_EQ(c["MapInfo"]["type"], "0");
  EXPECT_EQ(c["MapInfo"]["minLng"], task["minLng"]);
  EXPECT_EQ(c["totalTile"], 30);
  // The engine object keeps the task's Base64 text exactly as received in BaseStr, with an empty
  // Uid and PreSize 0 until a start. The dump comparison also fixes this member order.
  EXPECT_EQ(c["Downloader"].dump(), R"({"BaseStr":")" + text + R"(","Uid":"","PreSize":0})");
  std::vector<std::string> keys;
  // MapInfo members come out in a fixed order, the same order as in kStartConfirm.
  for (const auto& [k, v] : c["MapInfo"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "minZ", "maxZ", "DbPath", "minLng", "maxLng", "minLat",
                                             "maxLat", "lang"}));
}

// An options request builds a new engine object. Its answer shows the engine object from before
// the request next to the new options, so the first answer has a null Downloader.
TEST_F(ApiTask, OptionsAnswerShowsThePreviousEngineObjectAndKeepTheTaskStartable) {
  // Before any task: the answer's Downloader is null, the options are the new ones.
  Answer a = Post("/v1/optional", R"({"work":16})");
  ASSERT_EQ(a.status, 200);
  json j = a.Json();
  EXPECT_EQ(j["message"], "downloader config succeess");
  EXPECT_TRUE(j["data"]["Downloader"].is_null());
  EXPECT_EQ(j["data"]["work"], 16);
  // After the first options request, confirm does hold an engine object even though no task exists
  // yet.
  EXPECT_FALSE(Confirm()["Downloader"].is_null());

  const std::string text = TaskTextOf(TaskJson(kSmall));
  ASSERT_EQ(Get("/v1/mapinfo/" + text).status, 200);

  a = Post("/v1/optional", R"({"div":4})");
  ASSERT_EQ(a.status, 200);
  j = a.Json()["data"];
  EXPECT_EQ(j["div"], 4);
  EXPECT_EQ(j["work"], 16);
  EXPECT_EQ(j["add"], false);
  EXPECT_EQ(j["Downloader"]["BaseStr"], text);  // the engine object from before the request
  std::vector<std::string> keys;
  // The data of an options answer has the same member order as the confirm record.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Downloader", "MapInfo", "div", "cap", "task", "work", "rec", "add",
                                             "totalTile"}));

  // The new engine object carries the task over: same count, same text, cut into 4 stages.
  const json c = Confirm();
  // The new engine object keeps the tile count and task text of the old one, so no new task
  // request is needed before starting.
  EXPECT_EQ(c["totalTile"], 30);
  EXPECT_EQ(c["Downloader"]["BaseStr"], text);
  ASSERT_EQ(Get("/v1/start/u1").status, 200);
  const json s = WaitUntilComplete(30s);
  EXPECT_EQ(s["complete"], true);
  EXPECT_EQ(s["tiledone"], 30);
  // Four stage tables follow from div 4, and there is one row for each of the 30 tiles.
  const StoreSummary store = SummariseStore("mapTiles.db", tiles.BaseUrl());
  EXPECT_EQ(store.stageTables, 4);
  EXPECT_EQ(store.rows, 30);
}

using ApiRun = ApiTest;

// The page's road: options, task, state, start, polling until complete.
TEST_F(ApiRun, FullRoadDownloadsEveryTileAndReportsWithTheToken) {
  // Columns 2000..2019 (20) by rows 1300..1314 (15) give 300 tiles.
  const TileRect rect{12, 2000, 1300, 2019, 1314};  // 300 tiles
  ASSERT_EQ(Post("/v1/optional", R"({"div":3,"work":32})").status, 200);
  const std::string text = TaskTextOf(TaskJson(rect));
  const Answer task = Get("/v1/mapinfo/" + text);
  ASSERT_EQ(task.status, 200);
  ASSERT_EQ(task.Json()["data"], rect.Count());
  // Setting a task leaves the download state as it was at start.
  EXPECT_EQ(Get("/v1/state").body, kStartState);

  const std::string token = "tok-5f2a9c-secret";
  // Capture covers the whole run so that the completion line can be found and the bearer token can
  // be shown absent from the output.
  testing::internal::CaptureStdout();
  const Answer start = Get("/v1/start/abc", {{"Authorization", "Bearer " + token}});
  // A successful start answers with code and message only, with no data member.
  EXPECT_EQ(start.body, R"({"code":1,"message":"start download success"})");

  // The first monitor write comes one interval after the start; from then on the run shows
  // downloading until it shows complete, with counts that never go down.
  std::this_thread::sleep_for(600ms);
  json s = State();
  // One monitor interval after the start, the record has left its start values: the run is either
  // downloading or already complete.
  EXPECT_TRUE(s["downloading"] == true || s["complete"] == true) << s;
  int64_t lastDone = 0;
  std::vector<json> seen;
  const auto until = std::chrono::steady_clock::now() + 60s;
  // Polls every 100 ms for up to 60 s. Until completion, each record must show downloading and a
  // tiledone no lower than the previous poll.
  while (!(s["complete"] == true) && std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(s["downloading"], true) << s;
    EXPECT_GE(s["tiledone"].get<int64_t>(), lastDone);
    lastDone = s["tiledone"].get<int64_t>();
    std::this_thread::sleep_for(100ms);
    s = State();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The final record has percent 1 because (300 done + 0 errors) / 300 tiles = 1, and downloading
  // is cleared once complete is set.
  EXPECT_EQ(s.dump(), R"({"percent":1,"tiledone":300,"tileErr":0,"complete":true,"downloading":false})");
  // The completion message must be printed as a line of its own ending in '\n'.
  EXPECT_NE(out.find("下载完成\n"), std::string::npos);

  const json c = Confirm();
  // Uid is the path segment of the start request, here "abc".
  EXPECT_EQ(c["Downloader"]["Uid"], "abc");
  EXPECT_EQ(c["Downloader"]["BaseStr"], text);
  // The token only travels in the Authorization header; it must not appear in the confirm record
  // or in anything printed.
  EXPECT_EQ(Get("/v1/confirm").body.find(token), std::string::npos);
  EXPECT_EQ(out.find(token), std::string::npos);

  // The store must pass its integrity check, have 3 stage tables for div 3, and hold one row per
  // tile with no duplicates and no wrong bytes.
  const StoreSummary store = SummariseStore("mapTiles.db", tiles.BaseUrl());
  EXPECT_EQ(store.integrity, "ok");
  EXPECT_EQ(store.stageTables, 3);
  EXPECT_EQ(store.rows, rect.Count());
  EXPECT_EQ(store.distinct, rect.Count());
  EXPECT_EQ(store.wrongBytes, 0);

  // After the run, exactly the report sent to the account service is expected. It carries the same
  // bearer header that came with the start request and the start's uid.
  ASSERT_TRUE(account.WaitForReports(1, 10s));
  const auto report = account.Reports().at(0);
  const auto auth = report.headers.find("Authorization");
  ASSERT_NE(auth, report.headers.end());
  EXPECT_EQ(auth->second, "Bearer " + token);
  EXPECT_EQ(json::parse(report.body)["uuid"], "abc");
  // Every file the run left in the working directory is read whole and searched for the token.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(token), std::string::npos) << entry.path();
  }
}

TEST_F(ApiRun, GivenUpTilesCountAsHandledInTheFinalFigures) {
  ASSERT_EQ(Post("/v1/optional", R"({"div":2,"work":8})").status, 200);
  ASSERT_EQ(Get("/v1/mapinfo/" + TaskTextOf(TaskJson(kSmall))).status, 200);
  // Two corner tiles of kSmall, (500,300) and (505,304), and one inner tile, (502,302), will
  // answer not found.
  const std::vector<std::string> broken = {RoadTarget(tiles.BaseUrl(), 500, 300, 10),
                                           RoadTarget(tiles.BaseUrl(), 505, 304, 10),
                                           RoadTarget(tiles.BaseUrl(), 502, 302, 10)};
  for (const auto& t : broken) tiles.SetFault(t, {testsupport::Fault::kNotFound});
  ASSERT_EQ(Get("/v1/start/abc").status, 200);
  const json s = WaitUntilComplete(60s);
  // 27 saved + 3 given up = 30, so percent reaches 1 and the run completes even though tiles
  // failed.
  EXPECT_EQ(s.dump(), R"({"percent":1,"tiledone":27,"tileErr":3,"complete":true,"downloading":false})");
  // Each broken tile is requested 11 times before it is given up.
  for (const auto& t : broken) EXPECT_EQ(tiles.Requests(t), 11) << t;
  // Only the 27 tiles that were fetched have rows in the store.
  EXPECT_EQ(SummariseStore("mapTiles.db", tiles.BaseUrl()).rows, 27);
}

TEST_F(ApiRun, SecondStartIsRefusedWhileRunningAndAfterTheEngineObjectRan) {
  ASSERT_EQ(Post("/v1/optional", R"({"work":2})").status, 200);
  ASSERT_EQ(Get("/v1/mapinfo/" + TaskTextOf(TaskJson(kSmall))).status, 200);
  // A 100 ms stall on every tile with only 2 workers keeps the first run going while the second
  // start arrives.
  tiles.SetFaultForAll({testsupport::Fault::kStall, -1, 1, 100ms});
  ASSERT_EQ(Get("/v1/start/abc").status, 200);

  // A second start during the run is refused with 404 and kAlreadyRunning. The code is the text
  // "0" and there is no data member.
  Answer again = Get("/v1/start/other");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, std::string(R"({"code":"0","message":")") + route::handler::kAlreadyRunning + "\"}");
  // The refused start does not replace the running engine object's Uid.
  EXPECT_EQ(Confirm()["Downloader"]["Uid"], "abc");

  // With the stall removed, the run can finish in time.
  tiles.ClearFaults();
  const json s = WaitUntilComplete(60s);
  EXPECT_EQ(s["complete"], true);
  EXPECT_EQ(s["tiledone"], 30);

  // The same engine object does not run twice; a new task request makes it startable again.
  again = Get("/v1/start/abc");
  // An engine object that has already run is refused with kAlreadyStarted, even with the same uid.
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.Json()["message"], route::handler::kAlreadyStarted);
  // A new task request builds a fresh engine object that has not run, so the next start is
  // accepted.
  ASSERT_EQ(Get("/v1/mapinfo/" + TaskTextOf(TaskJson(kSmall))).status, 200);
  EXPECT_EQ(Get("/v1/start/abc").status, 200);
  EXPECT_EQ(WaitUntilComplete(60s)["complete"], true);
}

// A start on an engine object with no tiles completes at once, with percent 0 rather than 1, and
// creates no store file.
TEST_F(ApiRun, StartOfAnEngineObjectWithoutTilesCompletesAtOnceWithPercentZero) {
  struct Case {
    const char* name;
    std::string setup;  // a task text, or empty for an options request only
  };
  // Three ways to get an engine object with no tiles: an options request with no task, a map type
  // the counter does not know, and minZ above maxZ. The last two are accepted with a count of 0.
  const std::vector<Case> cases = {
      {"options only", ""},
      {"unknown map type", TaskText(R"({"type":"9","minZ":3,"maxZ":3,"minLng":"1","maxLng":"2","minLat":"2","maxLat":"1"})")},
      {"minZ above maxZ", TaskText(R"({"type":"0","minZ":5,"maxZ":4})")},
  };
  for (const auto& c : cases) {
    if (c.setup.empty()) {
      ASSERT_EQ(Post("/v1/optional", "{}").status, 200) << c.name;
    } else {
      const Answer t = Get("/v1/mapinfo/" + c.setup);
      ASSERT_EQ(t.status, 200) << c.name;
      EXPECT_EQ(t.Json()["data"], 0) << c.name;
    }
    ASSERT_EQ(Get("/v1/start/abc").status, 200) << c.name;
    const json s = WaitUntilComplete(5s);
    // The compact dump fixes both the values and the member order of the final record.
    EXPECT_EQ(s.dump(), R"({"percent":0,"tiledone":0,"tileErr":0,"complete":true,"downloading":false})") << c.name;
    // With no tiles to fetch, the store file is never created.
    EXPECT_FALSE(std::filesystem::exists("mapTiles.db")) << c.name;
  }
}

// /v1/state keeps answering whole records while thousands of tiles are fetched and saved.
TEST_F(ApiRun, StateAnswersWholeRecordsDuringALargeDownload) {
  // Columns 4000..4059 (60) by rows 2600..2649 (50) give 3000 tiles.
  const TileRect rect{13, 4000, 2600, 4059, 2649};  // 3000 tiles
  ASSERT_EQ(Post("/v1/optional", R"({"div":2,"work":64})").status, 200);
  ASSERT_EQ(Get("/v1/mapinfo/" + TaskTextOf(TaskJson(rect))).status, 200);
  ASSERT_EQ(Get("/v1/start/abc").status, 200);
  int answers = 0;
  int64_t lastDone = 0;
  bool sawRunning = false;
  json s;
  const auto until = std::chrono::steady_clock::now() + 120s;
  do {
    const Answer a = Get("/v1/state");
    ASSERT_EQ(a.status, 200);
    s = json::parse(a.body)["data"];
    ++answers;
    const int64_t done = s["tiledone"].get<int64_t>();
    const double percent = s["percent"].get<double>();
    EXPECT_GE(done, lastDone);
    lastDone = done;
    // One whole record: the percent belongs to the same write as the counts.
    EXPECT_DOUBLE_EQ(percent, double(done + s["tileErr"].get<int64_t>()) / 3000.0) << s;
    // A record may never show downloading and complete at the same time.
    EXPECT_FALSE(s["downloading"] == true && s["complete"] == true) << s;
    // This marks that at least one record was seen strictly mid-run, with some tiles done and some
    // left.
    if (s["downloading"] == true && done > 0 && done < 3000) sawRunning = true;
  } while (!(s["complete"] == true && s["downloading"] == false && lastDone > 0) &&
           std::chrono::steady_clock::now() < until);
  EXPECT_TRUE(sawRunning);
  // More than 10 answers shows that /v1/state kept answering while the download ran.
  EXPECT_GT(answers, 10);
  EXPECT_EQ(s["tiledone"], 3000);
  EXPECT_EQ(SummariseStore("mapTiles.db", tiles.BaseUrl()).distinct, 3000);
}

}  // namespace
}  // namespace vantorix::apitest
