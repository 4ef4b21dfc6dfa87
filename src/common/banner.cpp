/*
 * Builds the server's console texts: the start-up banner with port and process id, plus
 * per-language messages. The messages cover a browser that fails to open, a running download, a
 * failed start, and shutdown. Each function returns its text, ending in a newline, and prints
 * nothing. The language "en" selects English, and any other value selects the non-English texts.
 */
#include "common/banner.h"

#include <cstdio>

namespace vantorix::common {

namespace {

constexpr const char* kBar = "|-----------------------------------|";

// Repeats piece n times; n of zero or less gives an empty string.
std::string Repeat(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// This character is three bytes in UTF-8, so Repeat(kBang, 30) is 90 bytes but 30 characters.
const char* kBang = "\uff01";  // full-width exclamation mark

}  // namespace

std::string Banner(const std::string& port, long pid) {
  std::string out;
  out += std::string(kBar) + "\n";
  out += "|        vantorix_server      |\n";
  out += std::string(kBar) + "\n";
  out += "| HTTP server started successfully  |\n";
  out += "|    Port:" + port + "     Pid:" + std::to_string(pid) + "         |\n";
  out += std::string(kBar) + "\n";
  out += "\n";
  return out;
}

// Only the exact string "en" counts; "EN" or "en-US" select the non-English texts.
bool IsEnglish(const std::string& language) { return language == "en"; }

std::string OpenFailureLines(const std::string& language, const std::string& address) {
  if (IsEnglish(language)) {
    return "--------Failed to open browser----------\n"
           "-------try to open the address manually\uff1a----\n"
           "------------- " + address + " ----------\n";
  }
  return "--------\u6253\u5f00\u6d4f\u89c8\u5668\u5931\u8d25----------\n"
         "-------\u5c1d\u8bd5\u624b\u52a8\u6253\u5f00\u5730\u5740\uff1a----\n"
         "----- " + address + " ----------\n";
}

std::string WarningBlock(const std::string& language) {
  if (IsEnglish(language)) {
    return Repeat(kBang, 30) + "\n" +
           "-\uff01\uff01\uff01\uff01\uff01Download do not close this window"
           "\uff01\uff01\uff01\uff01\uff01-\n" +
           Repeat(kBang, 30) + "\n";
  }
  return Repeat(kBang, 20) + "\n" +
         "-\uff01\uff01\uff01\uff01\uff01\u4e0b\u8f7d\u8bf7\u52ff\u5173\u95ed\u6b64\u7a97\u53e3"
         "\uff01\uff01\uff01\uff01\uff01-\n" +
         Repeat(kBang, 20) + "\n";
}

std::string StartFailureBlock(const std::string& language) {
  if (IsEnglish(language)) {
    return Repeat(kBang, 30) + "\n" +
           "-\uff01\uff01\uff01\uff01\uff01Failed to start, try to change the port-"
           "\uff01\uff01\uff01\uff01\uff01\n" +
           Repeat(kBang, 35) + "\n";
  }
  return Repeat(kBang, 20) + "\n" +
         "-\uff01\uff01\uff01\uff01\uff01\u542f\u52a8\u5931\u8d25\uff0c\u5c1d\u8bd5\u66f4\u6362"
         "\u7aef\u53e3-\uff01\uff01\uff01\uff01\uff01\n" +
         Repeat(kBang, 20) + "\n";
}

std::string AbortLine(const std::string& language) {
  if (IsEnglish(language)) return "Please change the port and try again\n";
  return "\u8bf7\u66f4\u6362\u7aef\u53e3\u91cd\u8bd5\n";
}

// localtime_r fills tm from the local time zone without shared static state. tm_year counts from
// 1900 and tm_mon from 0, hence the corrections, giving a four-digit year and a two-digit month,
// day and time.
std::string ShutdownLine(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d Shutdown Server ...\n",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace vantorix::common
