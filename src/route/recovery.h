// The recovery layer's report: what a failed handler leaves on standard error. Pure formatting;
// the caller writes it (one write, so reports of concurrent failures do not interleave).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vantorix::route {

// "[Recovery] 2024/05/01 - 13:04:05 panic recovered:\n<request line>\n<headers>\n\n<what>\n
// at <where>\n". Credentials (Authorization, Proxy-Authorization, Cookie) show as "*".
std::string RecoveryReport(const httplib::Request& req, std::string_view what,
                           std::string_view where, std::time_t when);

}  // namespace vantorix::route
