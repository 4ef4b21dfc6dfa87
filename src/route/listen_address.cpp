/*
 * Parses the configured listen text into a host and a port. It splits at the last colon, strips
 * IPv6 brackets and defaults an empty host to loopback; each refusal builds its message through
 * Fail.
 */
#include "route/listen_address.h"

#include <algorithm>
#include <cctype>

namespace vantorix::route {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

ParsedListenAddress Fail(std::string_view text, std::string_view why) {
  return {false, {}, "listen tcp: address " + std::string(text) + ": " + std::string(why)};
}

}  // namespace

ParsedListenAddress ParseListenAddress(std::string_view text) {
  if (text.empty()) return {true, {kLoopback, 80}, {}};
  // Splitting at the last colon lets "[::1]:8080" keep its inner colons in the host part.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Fail(text, "missing port in address");
  std::string host(text.substr(0, colon));
  const std::string_view port = text.substr(colon + 1);

  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return Fail(text, "missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return Fail(text, "too many colons in address");
  } else if (host.find_first_of("[]") != std::string::npos) {
    return Fail(text, "unexpected bracket in address");
  }
  if (host.empty()) host = kLoopback;

  // At most five digits keeps stoi from overflowing; 99999 still passes this test and is refused
  // by the range check below.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return Fail(text, "invalid port");
  }
  const int number = std::stoi(std::string(port));
  if (number > 65535) return Fail(text, "invalid port");
  return {true, {std::move(host), number}, {}};
}

}  // namespace vantorix::route
