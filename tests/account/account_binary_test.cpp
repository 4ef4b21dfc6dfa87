// build/vantorix-account as a user runs it: first start, adduser, options, signals.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "account_fixture.h"
#include "child_process.h"

namespace vantorix::account {
namespace {

using nlohmann::ordered_json;
using testing::ChildProcess;

// The path comes from the VANTORIX_BINARY_DIR build definition, so these tests run the built
// executable as a separate process rather than an in-process server.
const std::string kBinary = std::string(VANTORIX_BINARY_DIR) + "/vantorix-account";

// Each test gets its own temporary directory, which is the child's working directory, so the
// relative "accounts.db" in the arguments lands there and is deleted in TearDown.
class AccountBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir(); }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }

  // Puts the binary path in front as argv[0]; `input` goes to ChildProcess along with the
  // arguments, and the adduser tests read their password from it.
  std::unique_ptr<ChildProcess> Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), kBinary);
    return std::make_unique<ChildProcess>(args, dir_, input);
  }

  // Starts the server on a free port; returns the port, or 0.
  int StartServer(ChildProcess& p) {
    auto m = p.WaitFor(std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"));
    EXPECT_TRUE(m) << p.Output();
    return m ? std::stoi((*m)[1]) : 0;
  }

  // Answers null when no response arrives; because parsing runs with exceptions off, a body that
  // is not JSON gives a discarded value instead of throwing.
  static ordered_json Call(int port, const std::string& method, const std::string& path, const ordered_json& body,
                           const std::string& token = "") {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // Any method other than "GET" is sent as a POST with the JSON body.
    httplib::Result r = method == "GET" ? c.Get(path.c_str(), h) : c.Post(path.c_str(), h, body.dump(), "application/json");
    if (!r) return nullptr;
    return ordered_json::parse(r->body, nullptr, false);
  }

  static ordered_json Login(int port, const std::string& user, const std::string& password) {
    return Call(port, "POST", "/v1/map/login", {{"username", user}, {"password", password}});
  }

  std::filesystem::path dir_;
};

TEST_F(AccountBinaryTest, FirstStartCreatesAdminWithAPrintedPassword) {
  auto server = Run({"--listen", "127.0.0.1:0", "--db", "accounts.db"});
  ASSERT_TRUE(server->started());
  auto printed = server->WaitFor(std::regex(R"(created user "admin" \(role root\) with password: (\S+))"));
  ASSERT_TRUE(printed) << server->Output();
  const std::string password = (*printed)[1];
  int port = StartServer(*server);
  ASSERT_GT(port, 0);

  ordered_json signedIn = Login(port, "admin", password);
  ASSERT_EQ(signedIn["code"], 1) << signedIn.dump();
  EXPECT_EQ(signedIn["data"]["role"], "root");
  const std::string token = signedIn["data"]["token"];
  EXPECT_EQ(Login(port, "admin", "admin")["code"], 0) << "no built-in password";
  // The query needs a token that belongs to the user it names, so code 1 here shows the sign-in
  // token is accepted.
  EXPECT_EQ(Call(port, "GET", "/v1/map/query/" + signedIn["data"]["userId"].get<std::string>(), nullptr, token)["code"], 1);

  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
  const std::string output = server->Output();
  // Checks three places a secret could leak: the token on the console, the log line format "METHOD
  // path status address", and the printed password in the database file.
  EXPECT_EQ(output.find(token), std::string::npos) << "a token reached the console";
  EXPECT_NE(output.find("POST /v1/map/login 200 127.0.0.1\n"), std::string::npos) << output;
  EXPECT_EQ(testing::ReadFileBytes(dir_ / "accounts.db").find(password), std::string::npos);

  // The second start finds the admin and prints no password; the old one still works.
  auto again = Run({"--listen", "127.0.0.1:0", "--db", "accounts.db"});
  // Same database, new process: the admin made by the first run must still be found.
  port = StartServer(*again);
  ASSERT_GT(port, 0);
  EXPECT_EQ(Login(port, "admin", password)["code"], 1);
  // SIGINT must end the server with status 0 just as SIGTERM did.
  again->Signal(SIGINT);
  EXPECT_EQ(again->Wait(), 0);
  EXPECT_EQ(again->Output().find("password"), std::string::npos) << again->Output();
}

TEST_F(AccountBinaryTest, AddUserReadsThePasswordFromStandardInput) {
  // The password holds a space and an apostrophe, so the whole input line, not its first word, has
  // to be taken as the password.
  auto add = Run({"adduser", "carol", "--role", "root", "--db", "accounts.db"}, "carol's secret phrase\n");
  EXPECT_EQ(add->Wait(), 0) << add->Output();
  auto plain = Run({"adduser", "dave", "--db", "accounts.db"}, "dave-pw\r\n");
  EXPECT_EQ(plain->Wait(), 0) << plain->Output();

  // Each refused adduser run must exit with 1 and print the given reason.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    const char* says;
  } refusals[] = {
      {"taken name", {"adduser", "carol", "--db", "accounts.db"}, "other\n", "user carol already exists"},
      {"no input", {"adduser", "erin", "--db", "accounts.db"}, "", "no password on standard input"},
      {"empty password", {"adduser", "erin", "--db", "accounts.db"}, "\n", "the password must not be empty"},
  };
  for (const auto& r : refusals) {
    auto p = Run(r.args, r.input);
    EXPECT_EQ(p->Wait(), 1) << r.name;
    EXPECT_NE(p->Output().find(r.says), std::string::npos) << r.name << ": " << p->Output();
  }
  EXPECT_EQ(testing::ReadFileBytes(dir_ / "accounts.db").find("carol's secret phrase"), std::string::npos);

  auto server = Run({"--listen", "127.0.0.1:0", "--db", "accounts.db"});
  int port = StartServer(*server);
  ASSERT_GT(port, 0);
  // Users already exist in the database, so the start must not print the first-start admin
  // message.
  EXPECT_EQ(server->Output().find("first start"), std::string::npos) << "users exist: no admin is made";
  ordered_json carol = Login(port, "carol", "carol's secret phrase");
  ASSERT_EQ(carol["code"], 1) << carol.dump();
  EXPECT_EQ(carol["data"]["role"], "root");
  ordered_json dave = Login(port, "dave", "dave-pw");
  ASSERT_EQ(dave["code"], 1) << "a Windows line end is not part of the password";
  EXPECT_EQ(dave["data"]["role"], "user");
  // The refused runs never created erin, so signing in as erin fails.
  EXPECT_EQ(Login(port, "erin", "")["code"], 0);
}

TEST_F(AccountBinaryTest, TokenLifetimeOption) {
  auto add = Run({"adduser", "carol", "--db", "accounts.db"}, "pw\n");
  ASSERT_EQ(add->Wait(), 0);
  // "--token-ttl 1" gives tokens a one-second lifetime, which the poll below waits out.
  auto server = Run({"--listen", "127.0.0.1:0", "--db", "accounts.db", "--token-ttl", "1"});
  int port = StartServer(*server);
  ASSERT_GT(port, 0);
  ordered_json carol = Login(port, "carol", "pw");
  ASSERT_EQ(carol["code"], 1);
  const std::string path = "/v1/map/query/" + carol["data"]["userId"].get<std::string>();
  const std::string token = carol["data"]["token"];
  // Real time must pass here: poll until the one-second token has run out.
  std::string message;
  // At most 50 polls 100 ms apart, about five seconds in all; the loop ends early once the expiry
  // message appears.
  for (int i = 0; i < 50 && message != "token expired: sign in again"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ordered_json q = Call(port, "GET", path, nullptr, token);
    message = q.value("message", "");
  }
  EXPECT_EQ(message, "token expired: sign in again");
}

// A command line that cannot be parsed exits with 2 and prints usage; a port already in use exits
// with 1.
TEST_F(AccountBinaryTest, RefusedCommandLinesAndBusyPort) {
  auto bad = Run({"--listen", "nowhere"});
  EXPECT_EQ(bad->Wait(), 2);
  EXPECT_NE(bad->Output().find("usage:"), std::string::npos);

  auto first = Run({"--listen", "127.0.0.1:0", "--db", "a.db"});
  int port = StartServer(*first);
  ASSERT_GT(port, 0);
  // The second server uses its own database, so the busy port is the only reason it can fail.
  auto second = Run({"--listen", "127.0.0.1:" + std::to_string(port), "--db", "b.db"});
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Output().find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << second->Output();
}

}  // namespace
}  // namespace vantorix::account
