// The start-up banner and the console lines of start-up and shutdown, in English or Chinese.
// Pure formatting; any thread.
#pragma once

#include <ctime>
#include <string>

namespace vantorix::common {

// The banner box, one line each, ending with an empty line.
std::string Banner(const std::string& port, long pid);

// The console language: exactly "en" is English, anything else Chinese.
bool IsEnglish(const std::string& language);

// The three lines printed when the browser cannot be opened, with the address to open by hand.
std::string OpenFailureLines(const std::string& language, const std::string& address);
// The block that asks the user to keep the window open during downloads.
std::string WarningBlock(const std::string& language);
// The block printed when the server cannot listen (standard output) ...
std::string StartFailureBlock(const std::string& language);
// ... and the line that follows it on standard error.
std::string AbortLine(const std::string& language);

// "2024/05/01 13:04:05 Shutdown Server ...\n" in local time.
std::string ShutdownLine(std::time_t when);

}  // namespace vantorix::common
