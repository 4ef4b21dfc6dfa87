// The Host header check against DNS rebinding: a request must name the server by one of its own
// names. Immutable after construction; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorix::route {

class HostCheck {
 public:
  // names: extra names of this server (the host written in `port`, the host of `url`);
  // localhost and every IP literal are always the server's own (an IP address cannot be rebound).
  explicit HostCheck(std::vector<std::string> names);

  // host is the Host header ("name", "name:port", "[v6]:port"); localPort the port the request
  // arrived on. A missing Host header (no browser sends none) is let through. The port must be
  // the one the request arrived on; no port is accepted on port 80 only.
  bool Allows(std::string_view host, bool present, int localPort) const;

 private:
  std::vector<std::string> names_;  // lower case
};

}  // namespace vantorix::route
