// HttpServer: httplib's server with connection handling fit for many slow or idle clients: a
// thread pool that grows with the connections, whole-request and whole-answer time limits
// (ConnectionStream) and a long accept queue. Configure it like httplib::Server, then serve.
// Thread-safety as httplib::Server: configure once before listening; stop() from any thread.
#pragma once

#include <cstddef>

#include <httplib.h>

#include "route/connection_pool.h"
#include "route/connection_stream.h"

namespace vantorix::route {

struct HttpServerLimits {
  ConnectionPoolLimits threads;
  ConnectionLimits connection;
  // Requests served on one connection before it is closed.
  size_t requestsPerConnection = 100;
  // Connections the kernel holds for the accept loop.
  int acceptQueue = 1024;
};

class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(HttpServerLimits limits = {});

 private:
  // httplib's per-connection loop, with ConnectionStream's time limits.
  bool process_and_close_socket(socket_t sock) override;

  const HttpServerLimits limits_;  // constant after construction
};

}  // namespace vantorix::route
