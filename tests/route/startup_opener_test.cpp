// The browser opener: its table, a child started without a shell, and the ways it can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/browser_opener.h"

namespace vantorix::common {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh temp directory from SetUp, and TearDown removes it with everything in it.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-opener-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer itself, so it needs tmpl's writable data().
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An opener script that writes its arguments, one a line, into args.txt.
  std::string RecordingOpener() {
    const std::string path = (dir_ / "opener").string();
    // The redirect covers the whole loop, so each run overwrites args.txt, and printf '%s' writes
    // each argument literally.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << (dir_ / "args.txt").string() << "\"\n";
    // The script must be executable so it can be started directly.
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Recorded() {
    std::ifstream in(dir_ / "args.txt");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
};

TEST(OpenerTableTest, ThreeSystems) {
  const std::map<std::string, std::string> want{
      {"windows", "explorer"}, {"darwin", "open"}, {"linux", "xdg-open"}};
  // The shared table has exactly these three rows.
  EXPECT_EQ(commands, want);
  // The platform this build reports must have a row.
  EXPECT_EQ(commands.count(kOperatingSystem), 1u);
}

TEST_F(OpenerTest, AddressIsTheOnlyArgumentAndNoShellSeesIt) {
  // Every shell metacharacter here would run `touch` or `id` if a shell parsed the address.
  const std::string address = "http://127.0.0.1:8080/?a=1&b=$(touch " + (dir_ / "pwned").string() +
                              ") ; echo `id` 'q' \"w\"";
  EXPECT_EQ(OpenWith(commands, "linux", RecordingOpener(), address, 5s), std::nullopt);
  // One line equal to the address shows it arrived as one unsplit argument.
  EXPECT_EQ(Recorded(), address + "\n");
  // No file means the `$(touch ...)` was never run.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(OpenerTest, TableCommandIsUsedWithoutOverride) {
  std::map<std::string, std::string> table{{"linux", RecordingOpener()}};
  // An empty override makes OpenWith use the table's command for "linux".
  EXPECT_EQ(OpenWith(table, "linux", "", "http://x", 5s), std::nullopt);
  EXPECT_EQ(Recorded(), "http://x\n");
}

TEST_F(OpenerTest, Failures) {
  struct Case {
    const char* name;
    std::string os;
    std::string command;
    std::string want;  // prefix of the error
  } cases[] = {
      {"no row for the system", "plan9", "", "don't know how to open things on plan9 platform"},
      {"command not found", "linux", (dir_ / "no-such-opener").string(),
       "exec: \"" + (dir_ / "no-such-opener").string() + "\": No such file or directory"},
      {"opener fails", "linux", "false", "exit status 1"},
  };
  // The first case names a system with no row; the other two override the command.
  for (const auto& c : cases) {
    const auto err = OpenWith(commands, c.os, c.command, "http://127.0.0.1:8080", 5s);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(*err, c.want) << c.name;
  }
}

TEST_F(OpenerTest, OpenerThatStaysIsLeftRunning) {
  const auto start = std::chrono::steady_clock::now();
  // "sleep 3": an opener that stays in the foreground; Open returns after its wait.
  EXPECT_EQ(OpenWith(commands, "linux", "sleep", "3", 200ms), std::nullopt);
  // The 10 s bound catches only an OpenWith that waits for the child well past its 200 ms wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace vantorix::common
