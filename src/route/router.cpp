#include "route/router.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <vector>

#include "asset/assets.h"
#include "asset/file_view.h"
#include "route/cors.h"
#include "route/handler.h"
#include "route/host_check.h"
#include "route/http_server.h"
#include "route/listen_address.h"
#include "route/mount.h"
#include "route/path_pattern.h"
#include "route/recovery.h"
#include "route/request_log.h"

namespace vantorix::route {

namespace {

// Every connection holds a thread while it is open, kept-alive or slow ones included, so the pool
// grows with the connections (HttpServer) and each request and answer has a time limit as a
// whole: a client that trickles its request a byte at a time is dropped like one that sends
// nothing, and cannot starve /ping however many of them there are.
HttpServerLimits ServerLimits() {
  HttpServerLimits limits;
  limits.threads.maxThreads = 1024;
  limits.threads.keptThreads = 8;
  limits.threads.idleEnd = std::chrono::seconds(30);
  limits.connection.idleWait = std::chrono::seconds(5);
  limits.connection.requestTime = std::chrono::seconds(15);
  limits.connection.answerTime = std::chrono::seconds(60);
  limits.connection.writeStall = std::chrono::seconds(10);
  limits.requestsPerConnection = 100;
  return limits;
}
// The task API takes small JSON bodies; nothing needs more.
constexpr size_t kMaxBodyBytes = 8u << 20;

constexpr const char* kIndexPage = "build/index.html";

struct Call {
  const httplib::Request& req;
  httplib::Response& res;
  const std::vector<std::string>& params;
  const httplib::Ranges& ranges;
};

struct Route {
  std::vector<std::string> methods;
  std::string pattern;
  std::function<void(const Call&)> handle;

  bool Serves(const std::string& method) const {
    for (const auto& m : methods) {
      if (m == method) return true;
    }
    return false;
  }
};

// What the log line of the request in hand needs from its handling. Each connection thread
// handles one request at a time, from routing to the log line, so a thread-local record is
// enough; `req` tells a request that went through routing from one httplib refused early.
struct RequestNotes {
  const httplib::Request* req = nullptr;
  std::chrono::steady_clock::time_point start;
  std::string errors;
};
thread_local RequestNotes tNotes;

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("404 page not found", "text/plain");
}

std::string UrlHost(const std::string& url) {
  std::string rest = url;
  if (const size_t scheme = rest.find("://"); scheme != std::string::npos) {
    rest = rest.substr(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

std::vector<std::string> OwnHostNames(const common::Config& cfg) {
  std::vector<std::string> names;
  if (const ParsedListenAddress listen = ParseListenAddress(cfg.Port); listen.ok) {
    names.push_back(listen.address.host);
  }
  names.push_back(UrlHost(cfg.Url));
  return names;
}

class Router {
 public:
  Router(const common::Config& cfg, std::vector<ExtraRoute> extra)
      : cors_(common::AllowedOrigins(cfg)), hosts_(OwnHostNames(cfg)) {
    AddRoutes();
    for (auto& r : extra) {
      routes_.push_back({{r.method}, r.pattern,
                         [handle = std::move(r.handle)](const Call& c) { handle(c.req, c.res, c.params); }});
    }
  }

  void Handle(const httplib::Request& req, httplib::Response& res) const {
    tNotes.req = &req;
    tNotes.start = std::chrono::steady_clock::now();
    tNotes.errors.clear();
    // httplib would cut every body to the requested byte ranges after routing; only file answers
    // honour ranges, so they are taken out of the request (which httplib owns as non-const).
    const httplib::Ranges ranges = std::move(const_cast<httplib::Request&>(req).ranges);
    const_cast<httplib::Request&>(req).ranges.clear();

    const Route* current = nullptr;
    httplib::Headers kept;
    try {
      if (!hosts_.Allows(req.get_header_value("Host"), req.has_header("Host"), req.local_port)) {
        res.status = 403;
        res.set_content("403 forbidden", "text/plain");
        return;
      }
      if (cors_.Apply(req, res) == CorsPolicy::Outcome::Answered) return;
      kept = res.headers;
      Dispatch(req, res, ranges, current);
    } catch (const std::exception& e) {
      Recover(req, res, e.what(), current, std::move(kept));
    } catch (...) {
      Recover(req, res, "unknown exception", current, std::move(kept));
    }
  }

 private:
  void AddRoutes() {
    const std::vector<std::string> get{"GET"}, post{"POST"}, getHead{"GET", "HEAD"};
    routes_.push_back({getHead, "/favicon.ico", [](const Call& c) {
                         auto icon = asset::Store().Load("build/favicon.ico");
                         if (!icon.ok()) {
                           c.res.status = 404;
                           return;
                         }
                         ServeFile(c.req, c.res, c.ranges, icon.value->info.name,
                                   std::move(icon.value->bytes), icon.value->info.modTime);
                       }});
    for (const auto& [prefix, dir] : {std::pair{"/static/css/", "build/static/css"},
                                      std::pair{"/fonts/", "build"},
                                      std::pair{"/images/", "build/images"},
                                      std::pair{"/static/js/", "build/static/js"}}) {
      asset::MountView view{dir, "index.html"};
      routes_.push_back({getHead, std::string(prefix) + "*filepath", [view](const Call& c) {
                           ServeMount(c.req, c.res, c.ranges, asset::Store(), view, c.params[0]);
                         }});
    }
    for (const char* page : {"/dashboard", "/sign", "/"}) {
      routes_.push_back({get, page, [](const Call& c) { ServeIndex(c.res); }});
    }
    routes_.push_back({post, "/v1/login", [](const Call& c) { handler::login(c.req, c.res); }});
    routes_.push_back(
        {post, "/v1/optional", [](const Call& c) { handler::downloaderConfig(c.req, c.res); }});
    routes_.push_back({get, "/v1/mapinfo/:info",
                       [](const Call& c) { handler::mapInfo(c.req, c.res, c.params[0]); }});
    routes_.push_back({get, "/v1/start/:uuid",
                       [](const Call& c) { handler::start(c.req, c.res, c.params[0]); }});
    routes_.push_back({get, "/v1/stop", [](const Call& c) { handler::stop(c.req, c.res); }});
    routes_.push_back({get, "/v1/state", [](const Call& c) { handler::stateInfo(c.req, c.res); }});
    routes_.push_back(
        {get, "/v1/confirm", [](const Call& c) { handler::confirmInfo(c.req, c.res); }});
    routes_.push_back({get, "/ping", [](const Call& c) {
                         c.res.status = 200;
                         c.res.set_content(R"({"code":1,"message":"pong"})",
                                           "application/json; charset=utf-8");
                       }});
  }

  static void ServeIndex(httplib::Response& res) {
    auto page = asset::Asset(kIndexPage);
    if (!page.ok()) {
      NotFound(res);
      return;
    }
    res.status = 200;
    res.set_content(std::move(*page.value), "text/html; charset=utf-8");
  }

  const Route* Find(const std::string& method, const std::string& path,
                    std::vector<std::string>& params) const {
    for (const Route& r : routes_) {
      if (r.Serves(method) && MatchPattern(r.pattern, path, params)) return &r;
    }
    return nullptr;
  }

  void Dispatch(const httplib::Request& req, httplib::Response& res,
                const httplib::Ranges& ranges, const Route*& current) const {
    std::vector<std::string> params;
    if (const Route* r = Find(req.method, req.path, params)) {
      current = r;
      r->handle(Call{req, res, params, ranges});
      return;
    }
    // A path that differs from a route only by a trailing slash is sent to the route.
    const std::string& path = req.path;
    std::string other;
    if (path.size() > 1 && path.back() == '/') {
      other = path.substr(0, path.size() - 1);
    } else if (!path.empty() && path.back() != '/') {
      other = path + "/";
    }
    if (!other.empty() && Find(req.method, other, params) != nullptr) {
      std::string location = EscapePath(other);
      if (const size_t q = req.target.find('?'); q != std::string::npos) {
        location += EscapeQuery(std::string_view(req.target).substr(q));
      }
      res.status = req.method == "GET" ? 301 : 307;
      res.set_header("Location", location);
      return;
    }
    NotFound(res);
  }

  static void Recover(const httplib::Request& req, httplib::Response& res, const std::string& what,
                      const Route* current, httplib::Headers kept) {
    const std::string where =
        current ? req.method + " " + current->pattern : std::string("the router's layers");
    const std::string report = RecoveryReport(req, what, where, std::time(nullptr));
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    tNotes.errors += "Error #01: " + what + "\n";
    httplib::Response fresh;
    fresh.version = res.version;
    fresh.headers = std::move(kept);
    fresh.status = 500;
    res = std::move(fresh);
  }

  std::vector<Route> routes_;  // constant after construction
  CorsPolicy cors_;
  HostCheck hosts_;
};

}  // namespace

namespace {

bool MayCarryBody(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
}

}  // namespace

std::unique_ptr<httplib::Server> BuildServer(const common::Config& cfg, std::string logPath) {
  return BuildServer(cfg, std::move(logPath), {});
}

std::unique_ptr<httplib::Server> BuildServer(const common::Config& cfg, std::string logPath,
                                             std::vector<ExtraRoute> extra) {
  auto server = std::make_unique<HttpServer>(ServerLimits());
  auto log = std::make_shared<RequestLog>(logPath);
  auto router = std::make_shared<const Router>(cfg, std::move(extra));

  server->set_payload_max_length(kMaxBodyBytes);
  // httplib's default also sets SO_REUSEPORT, which would let a second server share a port that
  // is in use instead of failing to listen.
  // httplib writes an answer's head and body separately: with Nagle's algorithm the body waits
  // for the client's delayed ACK, about 40 ms per answer.
  server->set_tcp_nodelay(true);
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_pre_routing_handler([router](const httplib::Request& req, httplib::Response& res) {
    // httplib reads a request's body only after pre-routing: requests that may carry one are
    // routed by the catch-all handlers below, once the body is in req.body.
    if (MayCarryBody(req)) return httplib::Server::HandlerResponse::Unhandled;
    router->Handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto withBody = [router](const httplib::Request& req, httplib::Response& res) {
    router->Handle(req, res);
  };
  server->Post(".*", withBody);
  server->Put(".*", withBody);
  server->Patch(".*", withBody);
  server->Delete(".*", withBody);
  // Exceptions thrown while the answer is written (after routing) still become a bare 500.
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res = httplib::Response{};
        res.status = 500;
      });
  server->set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    LogEntry e;
    e.end = std::time(nullptr);
    e.status = res.status;
    if (tNotes.req == &req) {
      e.latency = std::chrono::steady_clock::now() - tNotes.start;
      e.errors = std::move(tNotes.errors);
      tNotes.req = nullptr;
    }
    e.client = ClientAddress(req);
    e.method = req.method;
    e.path = req.path;
    if (const size_t q = req.target.find('?'); q != std::string::npos) {
      e.query = req.target.substr(q + 1);
    }
    log->Write(FormatLogLine(e));
  });
  return server;
}

std::string Run(const std::string& port) {
  auto fail = [](std::string err) {
    std::cerr << err << std::endl;
    return err;
  };
  const ParsedListenAddress listen = ParseListenAddress(port);
  if (!listen.ok) return fail(listen.err);

  common::Config cfg = common::Cfg;
  cfg.Port = port;
  auto server = BuildServer(cfg, kRequestLogFile);

  errno = 0;
  const bool bound = listen.address.port == 0
                         ? server->bind_to_any_port(listen.address.host) > 0
                         : server->bind_to_port(listen.address.host, listen.address.port);
  if (!bound) {
    const int err = errno;
    return fail("listen tcp " + port + ": bind: " +
                (err != 0 ? std::strerror(err) : "cannot listen on this address"));
  }
  if (!server->listen_after_bind()) return fail("http: server stopped with an error");
  return fail("http: Server closed");
}

}  // namespace vantorix::route
