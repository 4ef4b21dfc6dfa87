// The request log: one line per handled request, written to a file with a single write each,
// so lines from concurrent connection threads never interleave. RequestLog is safe to share.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vantorix::route {

// Tag that opens every request log line.
inline constexpr std::string_view kRequestLogTag = "[VANTORIX]";

// A duration with its unit in the short form: "0s", "850ns", "1.5µs", "1.234567ms", "2.5s",
// "1m1s", "1h0m0s" (trailing zeros of the fraction dropped).
std::string FormatDuration(std::chrono::nanoseconds d);

// The client address: the first entry of X-Forwarded-For, else X-Real-IP, else the connection's.
std::string ClientAddress(const httplib::Request& req);

struct LogEntry {
  std::time_t end = 0;  // when the handling ended
  int status = 0;
  std::chrono::nanoseconds latency{0};
  std::string client;
  std::string method;
  std::string path;   // decoded path
  std::string query;  // raw query, without "?"
  std::string errors;  // error messages recorded while handling, each ending in a line end
};

// "<tag> 2024/05/01 - 13:04:05 | 200 |      1.234ms |       127.0.0.1 | GET      \"/ping\"\n"
// followed by the recorded errors. Latencies above a minute are cut to whole seconds.
std::string FormatLogLine(const LogEntry& e);

class RequestLog {
 public:
  // Creates (or truncates) the file with mode 0666 less the umask; on failure the log is off.
  explicit RequestLog(const std::string& path);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // One write call per line.
  void Write(std::string_view line) const;

 private:
  int fd_ = -1;  // constant after construction
};

}  // namespace vantorix::route
