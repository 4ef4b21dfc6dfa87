// The program and the account server together: a download started with a sign-in token ends
// with the program's report accepted and the entry in the user's history.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <regex>
#include <thread>

#include "account/secrets.h"
#include "account_fixture.h"
#include "child_process.h"
#include "support/tile_standin.h"

namespace vantorix::account {
namespace {

using nlohmann::ordered_json;
using testing::ChildProcess;
using namespace std::chrono_literals;

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

ordered_json Call(httplib::Client& c, const std::string& path, const std::string& token = "") {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  httplib::Result r = c.Get(path.c_str(), h);
  return r ? ordered_json::parse(r->body, nullptr, false) : ordered_json();
}

// The page's task text: Base64 of the task JSON, with blanks added until it has no "/" (which
// would split the path).
std::string TaskText() {
  // Zoom 3 around (0, 0): the four tiles x 3..4, y 3..4.
  std::string json =
      R"({"type":"0","minZ":3,"maxZ":3,"minLng":"-10.000000","maxLng":"10.000000",)"
      R"("minLat":"10.000000","maxLat":"-10.000000","lang":"en"})";
  for (;;) {
    std::string text = Base64(json);
    if (text.find('/') == std::string::npos) return text;
    json += ' ';
  }
}

TEST(ProgramReportTest, DownloadWithTokenEndsInTheUsersHistory) {
  const std::string program = std::string(VANTORIX_BINARY_DIR) + "/vantorix";
  const std::string accountBinary = std::string(VANTORIX_BINARY_DIR) + "/vantorix-account";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "build/vantorix is not built";
  const std::filesystem::path dir = testing::MakeTempDir();

  ChildProcess account({accountBinary, "--listen", "127.0.0.1:0", "--db", "accounts.db"}, dir, "");
  auto admin = account.WaitFor(std::regex(R"(with password: (\S+))"));
  auto listening = account.WaitFor(std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"));
  ASSERT_TRUE(admin && listening) << account.Output();
  const std::string accountBase = "http://127.0.0.1:" + (*listening)[1];
  httplib::Client accountClient("127.0.0.1", std::stoi((*listening)[1]));
  accountClient.set_read_timeout(10);
  httplib::Result signIn = accountClient.Post("/v1/map/login", ordered_json{{"username", "admin"}, {"password", (*admin)[1]}}.dump(),
                                             "application/json");
  ASSERT_TRUE(signIn);
  ordered_json user = ordered_json::parse(signIn->body)["data"];
  const std::string userId = user["userId"], token = user["token"];

  testsupport::TileStandin tiles;
  const int port = FreePort();
  std::ofstream(dir / "config.yaml") << "port: \":" << port << "\"\n"
                                     << "url: \"http://127.0.0.1\"\n"
                                     << "emberSvr: \"" << accountBase << "\"\n"
                                     << "googlemp: \"" << tiles.BaseUrl() << "\"\n"
                                     << "googlems: \"" << tiles.BaseUrl() << "\"\n"
                                     << "gaodeimg: \"" << tiles.BaseUrl() << "\"\n"
                                     << "gaodeano: \"" << tiles.BaseUrl() << "\"\n"
                                     << "language: \"en\"\n"
                                     << "mapkey: \"\"\n";
  // Browser openers that do nothing, first on PATH, so that no browser starts here.
  std::filesystem::create_directories(dir / "opener");
  for (const char* name : {"xdg-open", "open", "explorer"}) {
    std::ofstream(dir / "opener" / name) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(dir / "opener" / name, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).rfind("PATH=", 0) != 0) env.emplace_back(*e);
  }
  const char* path = std::getenv("PATH");
  env.push_back("PATH=" + (dir / "opener").string() + ":" + (path ? path : "/usr/bin:/bin"));
  ChildProcess vantorix({program}, dir, "", env);

  httplib::Client local("127.0.0.1", port);
  local.set_read_timeout(30);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    httplib::Result r = local.Get("/ping");
    up = r && r->status == 200;
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up) << vantorix.Output();

  // One download with the token, then one without: the second report is refused.
  const std::string task = TaskText();
  for (const std::string& startToken : {token, std::string()}) {
    ASSERT_EQ(Call(local, "/v1/mapinfo/" + task)["data"], 4) << vantorix.Output();
    ASSERT_EQ(Call(local, "/v1/start/" + userId, startToken)["code"], 1) << vantorix.Output();
    ordered_json state;
    for (int i = 0; i < 600 && state["complete"] != true; ++i) {
      std::this_thread::sleep_for(100ms);
      state = Call(local, "/v1/state")["data"];
    }
    ASSERT_EQ(state["complete"], true) << state.dump() << "\n" << vantorix.Output();
  }
  // The state is complete only after the report has returned: both have reached the server.
  auto reports = account.WaitFor(std::regex(R"((POST /v1/map/update 200 127\.0\.0\.1\n[\s\S]*){2})"), 10s);
  EXPECT_TRUE(reports) << account.Output();

  ordered_json record = Call(accountClient, "/v1/map/query/" + userId, token);
  ASSERT_EQ(record["code"], 1) << record.dump();
  ordered_json history = ordered_json::parse(testing::FromBase64(record["data"]["history"]), nullptr, false);
  ASSERT_TRUE(history.is_object()) << record.dump();
  ASSERT_EQ(history.size(), 1u) << "only the report with the token joins the history: " << history.dump();
  const std::string key = history.begin().key();
  const std::string value = history.begin().value();
  EXPECT_TRUE(std::regex_match(key, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})"))) << key;
  // A new file of four tiles of 10-20 KB: it grew by less than a MiB, rounded up to 1.
  EXPECT_EQ(value, "1_" + task);

  const std::string console = vantorix.Output() + account.Output();
  EXPECT_EQ(console.find(token), std::string::npos) << "the token reached a console";

  vantorix.Signal(SIGKILL);
  vantorix.Wait();
  account.Signal(SIGTERM);
  EXPECT_EQ(account.Wait(), 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vantorix::account
