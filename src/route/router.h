// The local web server's frame: the route table, its layers (request log, recovery, Host check,
// CORS) and the listener. A built server is configured once and then only read; httplib runs each
// connection on a thread of its pool, so the handlers it calls must be safe to run concurrently.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "common/config.h"

namespace vantorix::route {

// Name of the request log file in the working directory; truncated at every start.
inline constexpr const char* kRequestLogFile = "vantorix-requests.log";

// Builds the configured server without listening: routes, layers, pool size and time-outs.
// cfg supplies the allowed CORS origins and the server's own host names (Host check); the port a
// request arrived on is always one of its own, so tests may bind the server to any free port.
// logPath is the request log file, created anew (0666); an empty path keeps no request log, and a
// file that cannot be created loses the log silently. The server keeps its own copy of cfg.
std::unique_ptr<httplib::Server> BuildServer(const common::Config& cfg, std::string logPath);

// A route added after the fixed table; the seam through which tests drive the router's layers
// (a handler that fails, for example). pattern as in path_pattern.h; params are the values of
// its ":" and "*" pieces.
struct ExtraRoute {
  std::string method;
  std::string pattern;
  std::function<void(const httplib::Request&, httplib::Response&,
                     const std::vector<std::string>& params)>
      handle;
};
std::unique_ptr<httplib::Server> BuildServer(const common::Config& cfg, std::string logPath,
                                             std::vector<ExtraRoute> extra);

// Builds the server over Cfg with the request log in kRequestLogFile and serves on the listen
// address port (":8080" binds 127.0.0.1 only, "host:8080" binds host, "" is 127.0.0.1:80).
// Blocks while serving; returns the error text (also written to standard error) when the address
// cannot be listened on or the server stops.
std::string Run(const std::string& port);

}  // namespace vantorix::route
