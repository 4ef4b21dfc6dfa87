// The program itself, run in a temp directory: the console on a taken port in both languages,
// Ctrl-C, and a missing config.yaml.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/banner.h"
#include "common/browser_opener.h"

extern char** environ;

namespace vantorix::startuptest {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A listening socket on 127.0.0.1 that keeps its port taken for the test's lifetime.
class TakenPort {
 public:
  TakenPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago.
int FreePort() {
  TakenPort p;
  return p.port();
}

bool Pings(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nConnection: close\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    ok = n > 12 && std::string(buf, 12) == "HTTP/1.1 200";
  }
  close(fd);
  return ok;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-program-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  void WriteConfig(const std::string& text) { std::ofstream(dir_ / "config.yaml") << text; }

  // Starts the program in the temp directory with the given opener command.
  void Launch(const std::string& opener) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind(std::string(common::kOpenerEnv) + "=", 0) != 0) env.push_back(*e);
    }
    env.push_back(std::string(common::kOpenerEnv) + "=" + opener);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = std::string(VANTORIX_BINARY_DIR) + "/vantorix";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Waits for the program to end; its exit status, or -1 if it did not end in time.
  int WaitExit(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  std::string Out() { return ReadFile(dir_ / "stdout.txt"); }
  std::string Err() { return ReadFile(dir_ / "stderr.txt"); }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

TEST_F(ProgramTest, TakenPortEndsWithTheFailureBlockAndStatus2) {
  struct Case {
    const char* name;
    const char* language;  // as written in config.yaml
    bool openerWorks;
    std::string lan;  // what the console lines are chosen by
  } cases[] = {
      {"english, browser opened", "language: en\n", true, "en"},
      {"english, opener fails", "language: \"en\"\n", false, "en"},
      {"upper case EN is Chinese", "language: EN\n", false, "EN"},
      {"no language is Chinese", "", true, ""},
  };
  for (const auto& c : cases) {
    TakenPort taken;
    const std::string port = ":" + std::to_string(taken.port());
    WriteConfig("port: \"" + port + "\"\nurl: \"http://127.0.0.1\"\n" + c.language);
    Launch(c.openerWorks ? "true" : (dir_ / "no-such-opener").string());
    const int pid = pid_;
    ASSERT_EQ(WaitExit(30s), 2) << c.name;

    std::string want = common::Banner(port, pid);
    if (!c.openerWorks) want += common::OpenFailureLines(c.lan, "http://127.0.0.1" + port);
    want += common::WarningBlock(c.lan) + common::StartFailureBlock(c.lan);
    EXPECT_EQ(Out(), want) << c.name;
    const std::string err = Err();
    EXPECT_NE(err.find("listen tcp " + port + ": bind: Address already in use\n"), std::string::npos)
        << c.name << ": " << err;
    EXPECT_TRUE(err.ends_with(common::AbortLine(c.lan))) << c.name << ": " << err;
  }
}

TEST_F(ProgramTest, MalformedPortFailsToStart) {
  WriteConfig("port: 8080\nlanguage: en\n");  // no colon: not a listen address
  Launch("true");
  ASSERT_EQ(WaitExit(30s), 2);
  EXPECT_TRUE(Out().ends_with(common::StartFailureBlock("en")));
  EXPECT_NE(Err().find("missing port in address"), std::string::npos) << Err();
}

TEST_F(ProgramTest, InterruptPrintsTheShutdownLineAndExits0) {
  const int port = FreePort();
  WriteConfig("port: \":" + std::to_string(port) + "\"\nurl: \"http://127.0.0.1\"\nlanguage: en\n");
  Launch("true");
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!Pings(port) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(Pings(port)) << Out() << Err();
  // Bound to loopback only: a wildcard listener would also take this port on other addresses.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "vantorix-requests.log"));

  // A request's log line is written after its answer has gone out: wait for it before the
  // interrupt, which ends the process at once.
  const auto logged = [&] {
    return ReadFile(dir_ / "vantorix-requests.log").find("| GET      \"/ping\"\n") != std::string::npos;
  };
  while (!logged() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);

  const int pid = pid_;
  ASSERT_EQ(kill(pid_, SIGINT), 0);
  ASSERT_EQ(WaitExit(30s), 0);
  EXPECT_EQ(Out(), common::Banner(":" + std::to_string(port), pid) + common::WarningBlock("en"));
  const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Shutdown Server \.\.\.\n$)");
  EXPECT_TRUE(std::regex_match(Err(), line)) << Err();
  // The request log holds the pings, one line each.
  const std::string log = ReadFile(dir_ / "vantorix-requests.log");
  EXPECT_NE(log.find("| GET      \"/ping\"\n"), std::string::npos) << log;
}

TEST_F(ProgramTest, MissingConfigIsReportedRightBeforeTheBanner) {
  Launch("true");
  // With no configuration the listen address is empty (port 80 on loopback), which may or may
  // not be free here: either the server fails (status 2) or it serves until interrupted.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (Out().find(common::WarningBlock("")) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  kill(pid_, SIGINT);
  const int status = WaitExit(30s);
  EXPECT_TRUE(status == 0 || status == 2) << status;
  EXPECT_EQ(Out().rfind("config load err: open config.yaml: No such file or directory"
                        "|-----------------------------------|\n",
                        0),
            0u)
      << Out();
  // Every field empty: Chinese lines, the banner's port empty.
  EXPECT_NE(Out().find("|    Port:     Pid:"), std::string::npos) << Out();
  EXPECT_NE(Out().find(common::WarningBlock("")), std::string::npos) << Out();
}

}  // namespace
}  // namespace vantorix::startuptest
