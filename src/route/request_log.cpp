/*
 * Formats and writes request log lines. FormatDuration renders latencies in a short unit form,
 * ClientAddress picks the address to show from forwarding headers, and FormatLogLine pads the
 * columns and joins them. RequestLog owns a descriptor opened at construction and writes each
 * finished line with one write call. When the path is empty or opening fails, writes are dropped.
 */
#include "route/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/quote.h"

namespace vantorix::route {

namespace {

// "1.500" style fraction of value/unit with trailing zeros removed: 1500ns at unit 1000 -> "1.5".
std::string WithFraction(int64_t value, int64_t unit) {
  std::string out = std::to_string(value / unit);
  int64_t frac = value % unit;
  if (frac == 0) return out;
  std::string digits;
  // One digit per power of ten below unit, so inner zeros stay: 1050 at unit 1000 gives frac 50,
  // digits "050", trimmed to "05", and the result is "1.05".
  for (int64_t u = unit / 10; u > 0; u /= 10) {
    digits += static_cast<char>('0' + frac / u);
    frac %= u;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // Counts only bytes that are not UTF-8 continuation bytes, so "µ" counts once and the padded
  // columns line up.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string PadLeft(std::string s, size_t width) {
  const size_t n = CodePoints(s);
  if (n < width) s.insert(0, width - n, ' ');
  return s;
}

std::string PadRight(std::string s, size_t width) {
  const size_t n = CodePoints(s);
  if (n < width) s.append(width - n, ' ');
  return s;
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  if (ns < 0) {
    sign = "-";
    ns = -ns;
  }
  constexpr int64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (ns < kMicro) return sign + std::to_string(ns) + "ns";
  if (ns < kMilli) return sign + WithFraction(ns, kMicro) + "\u00b5s";
  if (ns < kSecond) return sign + WithFraction(ns, kMilli) + "ms";
  // For 3661.5 s: hours 1, minutes 61 % 60 = 1, and the remainder 1.5 s, which gives "1h1m1.5s".
  const int64_t hours = ns / (3600 * kSecond);
  const int64_t minutes = ns / (60 * kSecond) % 60;
  const int64_t secondsPart = ns % (60 * kSecond);
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Once hours are shown, minutes are shown even at zero, as in "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + WithFraction(secondsPart, kSecond) + "s";
}

std::string ClientAddress(const httplib::Request& req) {
  if (const std::string fwd = req.get_header_value("X-Forwarded-For"); !fwd.empty()) {
    // Takes the first comma-separated entry, trimmed. An entry of only blanks falls through to
    // X-Real-IP.
    const std::string first = Trim(fwd.substr(0, fwd.find(',')));
    if (!first.empty()) return first;
  }
  if (const std::string real = Trim(req.get_header_value("X-Real-IP")); !real.empty()) {
    return real;
  }
  return req.remote_addr;
}

std::string FormatLogLine(const LogEntry& e) {
  std::tm tm{};
  localtime_r(&e.end, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d - %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  char status[16];
  // "%3d" keeps the status column at least three characters wide.
  std::snprintf(status, sizeof status, "%3d", e.status);

  auto latency = e.latency;
  // Above a minute the latency is truncated to whole seconds, so 61.7 s prints as "1m1s".
  if (latency > std::chrono::minutes(1)) {
    latency = std::chrono::duration_cast<std::chrono::seconds>(latency);
  }
  std::string target = e.path;
  if (!e.query.empty()) target += "?" + e.query;

  std::string line(kRequestLogTag);
  line += ' ';
  line += when;
  line += " | ";
  line += status;
  line += " | ";
  line += PadLeft(FormatDuration(latency), 13);
  line += " | ";
  line += PadLeft(e.client, 15);
  line += " | ";
  line += PadRight(e.method, 7);
  line += "  ";
  line += common::Quote(target);
  line += '\n';
  line += e.errors;
  return line;
}

RequestLog::RequestLog(const std::string& path) {
  if (path.empty()) return;
  // O_TRUNC empties the file at each start, and O_APPEND makes every write land at the end. A
  // failed open stores -1, which leaves the log off.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::Write(std::string_view line) const {
  // A closed log drops the line silently.
  if (fd_ < 0) return;
  // A lost line is not worth failing a request for.
  [[maybe_unused]] const ssize_t n = ::write(fd_, line.data(), line.size());
}

}  // namespace vantorix::route
