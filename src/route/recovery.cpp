/*
 * Builds the multi-line report of a failed handler: a local-time stamp, the request line, and the
 * headers as received with credential values masked. The failure text and the place it happened
 * follow last.
 */
#include "route/recovery.h"

#include <strings.h>

#include <cstdio>

namespace vantorix::route {

namespace {

bool IsCredential(const std::string& name) {
  // strcasecmp ignores case, so "cookie" or "AUTHORIZATION" is masked as well.
  for (const char* secret : {"Authorization", "Proxy-Authorization", "Cookie"}) {
    if (strcasecmp(name.c_str(), secret) == 0) return true;
  }
  return false;
}

// httplib adds the connection's addresses to the request's headers; they were never sent.
bool IsAddedByServer(const std::string& name) {
  // Exact, case-sensitive comparison against the names httplib adds.
  for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (name == added) return true;
  }
  return false;
}

}  // namespace

std::string RecoveryReport(const httplib::Request& req, std::string_view what,
                           std::string_view where, std::time_t when) {
  std::tm tm{};
  // localtime_r fills the caller's tm rather than shared storage, so concurrent reports do not
  // overwrite each other's stamps.
  localtime_r(&when, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d - %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = "[Recovery] ";
  out += stamp;
  out += " panic recovered:\n";
  out += req.method + " " + req.target + " " + req.version + "\n";
  for (const auto& [name, value] : req.headers) {
    if (IsAddedByServer(name)) continue;
    // The header name stays visible; only the value is replaced by "*".
    out += name + ": " + (IsCredential(name) ? std::string("*") : value) + "\n";
  }
  out += "\n";
  out += what;
  out += "\nat ";
  out += where;
  out += "\n";
  return out;
}

}  // namespace vantorix::route
