// RunWrk: one wrk run against a path of 127.0.0.1:<port>, and the figures the benchmarks print
// from its output. A run whose output has no figures is echoed whole, so the cause shows.
#pragma once

#include <cstdio>
#include <iostream>
#include <regex>
#include <string>

struct WrkFigures {
  std::string requestsPerSec, p50, p99, errors;  // errors: socket errors and non-2xx lines, if any
};

// extra: further wrk options (e.g. "--timeout 10s"); echo: print the command line first.
inline WrkFigures RunWrk(int port, const std::string& path, int connections, int seconds,
                         const std::string& extra = "", bool echo = false) {
  const std::string cmd = "wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s " +
                          (extra.empty() ? "" : extra + " ") + "--latency http://127.0.0.1:" +
                          std::to_string(port) + path + " 2>&1";
  if (echo) std::cout << "$ " << cmd << "\n";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  WrkFigures f;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+(\S+))"))) f.requestsPerSec = m[1];
  if (std::regex_search(out, m, std::regex(R"(\s50%\s+(\S+))"))) f.p50 = m[1];
  if (std::regex_search(out, m, std::regex(R"(\s99%\s+(\S+))"))) f.p99 = m[1];
  if (std::regex_search(out, m, std::regex(R"(Socket errors:[^\n]*)"))) f.errors = m[0];
  if (std::regex_search(out, m, std::regex(R"(Non-2xx[^\n]*)"))) f.errors += " " + m[0].str();
  if (f.requestsPerSec.empty() || f.p50.empty()) std::cout << out;
  return f;
}
