// The start-up banner and the console lines in both languages, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/banner.h"

namespace vantorix::common {
namespace {

// Each fullwidth mark is three bytes in UTF-8, so the expected blocks are compared as bytes, not
// as display columns.
std::string Bangs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "！";
  return s;
}

// The port text follows "Port:" verbatim, so the configured ":8080" appears as "Port::8080".
TEST(BannerTest, BoxLinesByteForByte) {
  const std::string bar = "|-----------------------------------|";
  ASSERT_EQ(bar.size(), 37u);
  EXPECT_EQ(Banner(":8080", 4242),
            bar + "\n" +
            "|        vantorix_server      |\n" +
            bar + "\n" +
            "| HTTP server started successfully  |\n" +
            "|    Port::8080     Pid:4242         |\n" +
            bar + "\n" +
            "\n");
  // The port text goes in exactly as configured, even when it is odd.
  EXPECT_NE(Banner("", 7).find("|    Port:     Pid:7         |\n"), std::string::npos);
  EXPECT_NE(Banner("127.0.0.1:80", 7).find("|    Port:127.0.0.1:80     Pid:7"), std::string::npos);
  // The line of our own is a box line like the bars.
  const std::string own = "| HTTP server started successfully  |";
  // The own line must be 37 bytes wide like the bar, so the box edges line up.
  EXPECT_EQ(own.size(), bar.size());
}

// Only the exact, case-sensitive string "en" selects English. Padding, upper case or a longer word
// all fall back to Chinese, as the WarningBlock text confirms.
TEST(ConsoleLinesTest, OnlyExactlyEnIsEnglish) {
  struct Case {
    const char* language;
    bool english;
  } cases[] = {{"en", true}, {"EN", false}, {"En", false}, {"english", false},
               {"", false},  {"zh", false}, {" en", false}, {"en ", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsEnglish(c.language), c.english) << "'" << c.language << "'";
    const bool englishWarning = WarningBlock(c.language).find("Download") != std::string::npos;
    EXPECT_EQ(englishWarning, c.english) << "'" << c.language << "'";
  }
}

TEST(ConsoleLinesTest, EnglishLines) {
  EXPECT_EQ(OpenFailureLines("en", "http://127.0.0.1:8080"),
            "--------Failed to open browser----------\n"
            "-------try to open the address manually：----\n"
            "------------- http://127.0.0.1:8080 ----------\n");
  EXPECT_EQ(WarningBlock("en"), Bangs(30) + "\n-！！！！！Download do not close this window！！！！！-\n" +
                                    Bangs(30) + "\n");
  // The English failure block closes with 35 marks under a row of 30, while the Chinese block uses
  // 20 on both rows.
  EXPECT_EQ(StartFailureBlock("en"),
            Bangs(30) + "\n-！！！！！Failed to start, try to change the port-！！！！！\n" + Bangs(35) +
                "\n");
  EXPECT_EQ(AbortLine("en"), "Please change the port and try again\n");
}

TEST(ConsoleLinesTest, ChineseLines) {
  EXPECT_EQ(OpenFailureLines("", "http://127.0.0.1:8080"),
            "--------打开浏览器失败----------\n"
            "-------尝试手动打开地址：----\n"
            "----- http://127.0.0.1:8080 ----------\n");
  EXPECT_EQ(WarningBlock("EN"),
            Bangs(20) + "\n-！！！！！下载请勿关闭此窗口！！！！！-\n" + Bangs(20) + "\n");
  EXPECT_EQ(StartFailureBlock("zh"),
            Bangs(20) + "\n-！！！！！启动失败，尝试更换端口-！！！！！\n" + Bangs(20) + "\n");
  EXPECT_EQ(AbortLine("english"), "请更换端口重试\n");
}

// ShutdownLine formats in local time taken from TZ. The same instant reads eight hours later under
// UTC+8, and TZ is reset to UTC at the end so later tests see a known zone.
TEST(ConsoleLinesTest, ShutdownLineHasTheLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ShutdownLine(1662626027), "2022/09/08 08:33:47 Shutdown Server ...\n");
  // Adding three hours and 61 seconds to the base shows as 03:01:01, because the extra second
  // carries into the minutes.
  EXPECT_EQ(ShutdownLine(946684800 + 3600 * 3 + 61), "2000/01/01 03:01:01 Shutdown Server ...\n");
  setenv("TZ", "Asia/Shanghai", 1);  // UTC+8, no daylight saving
  tzset();
  EXPECT_EQ(ShutdownLine(1662626027), "2022/09/08 16:33:47 Shutdown Server ...\n");
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
}  // namespace vantorix::common
