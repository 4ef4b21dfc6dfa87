/*
 * Decides whether a request's Host header names this server. Allows splits the header into a name
 * and a port and checks the port against the one the request arrived on. It then accepts any IP
 * literal, or a name found in the lower-cased list the constructor builds, which always ends with
 * localhost.
 */
#include "route/host_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace vantorix::route {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsIpLiteral(const std::string& host, bool bracketed) {
  unsigned char buf[16];
  if (bracketed) return inet_pton(AF_INET6, host.c_str(), buf) == 1;
  return inet_pton(AF_INET, host.c_str(), buf) == 1;
}

}  // namespace

HostCheck::HostCheck(std::vector<std::string> names) {
  for (const auto& n : names) {
    if (!n.empty()) names_.push_back(Lower(n));
  }
  names_.push_back("localhost");
}

bool HostCheck::Allows(std::string_view host, bool present, int localPort) const {
  if (!present) return true;
  std::string name;
  std::string_view port;
  bool bracketed = false;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = Lower(host.substr(1, close - 1));
    bracketed = true;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    // Without brackets the last colon splits off the port; with no colon, substr(0, npos) keeps
    // the whole header as the name and leaves the port empty.
    const size_t colon = host.rfind(':');
    name = Lower(host.substr(0, colon));
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
  }
  if (port.empty()) {
    // An empty port passes only on port 80, so "example" or "example:" arriving on 8080 is
    // refused.
    if (localPort != 80) return false;
  } else if (port != std::to_string(localPort)) {
    return false;
  }
  // The trailing dot is dropped before both the IP test and the name lookup, so "LocalHost." and
  // "localhost" compare equal.
  if (!name.empty() && name.back() == '.') name.pop_back();  // "localhost." names the same host
  if (IsIpLiteral(name, bracketed)) return true;
  if (bracketed) return false;
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

}  // namespace vantorix::route
