// ListenAddress: where the server binds, parsed from the configured `port` text. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorix::route {

struct ListenAddress {
  std::string host;  // address to bind, without brackets ("127.0.0.1", "::1", "0.0.0.0", a name)
  int port = 0;      // 0 asks the system for a free port
};

struct ParsedListenAddress {
  bool ok = false;
  ListenAddress address;
  std::string err;  // e.g. "listen tcp: address 8080: missing port in address"
};

// ":8080" -> 127.0.0.1:8080 (a port without a host stays on this machine); "host:8080" -> host;
// "[::1]:8080" -> ::1; "" -> 127.0.0.1:80. A text without a colon, a bare IPv6 address without
// brackets, or a port that is not a number from 0 to 65535 is an error.
ParsedListenAddress ParseListenAddress(std::string_view text);

}  // namespace vantorix::route
