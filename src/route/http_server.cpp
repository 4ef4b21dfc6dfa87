#include "route/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vantorix::route {

HttpServer::HttpServer(HttpServerLimits limits) : limits_(limits) {
  // httplib announces these in each answer's Keep-Alive header; the loop below enforces them.
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.connection.idleWait).count());
  // httplib asks for its task queue once the socket is bound and listening, just before its
  // accept loop: the moment to lengthen the accept queue it opened with a backlog of 5, which
  // under a burst of connections drops SYNs and costs clients a second per retry.
  new_task_queue = [this]() -> httplib::TaskQueue* {
    if (const socket_t listener = svr_sock_; listener != INVALID_SOCKET) {
      ::listen(listener, limits_.acceptQueue);
    }
    return new ConnectionPool(limits_.threads);
  };
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool ok = false;
  {
    ConnectionStream stream(sock, svr_sock_, limits_.connection);
    for (size_t served = 0; served < limits_.requestsPerConnection; ++served) {
      if (svr_sock_ == INVALID_SOCKET || !stream.AwaitRequest()) break;
      const bool last = served + 1 == limits_.requestsPerConnection;
      bool closed = false;
      ok = process_request(stream, last, closed, nullptr);
      // httplib answers a request cut short by the time limit with 400 and would read on.
      if (!ok || closed || stream.Expired()) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace vantorix::route
