/*
 * Serves every GET through Impl::Serve on an httplib server with its own thread pool, answering
 * with BodyFor(target) unless a programmed fault applies to that attempt. Serve first records the
 * request under mu (per-target count, total, client port, headers) and picks the fault, then
 * answers without the lock. A fault for the exact target wins over the fault for all. Redirect
 * hops return as /_hop/ targets and end in the original tile. Stopping sets a flag and signals
 * stopCv, so stalled and trickling answers end before the server is stopped and joined.
 */
#include "support/tile_standin.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vantorix::testsupport {
namespace {

// Compresses in one Z_FINISH call into a buffer sized from deflateBound plus spare room, then
// trims to total_out. windowBits picks the wrapper: 15+16 for gzip, 15 for zlib, -15 for raw
// deflate.
std::string Compress(const std::string& data, int windowBits) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string GzipCompress(const std::string& data) { return Compress(data, 15 + 16); }
std::string ZlibCompress(const std::string& data) { return Compress(data, 15); }
std::string RawDeflateCompress(const std::string& data) { return Compress(data, -15); }

std::string TileStandin::BodyFor(const std::string& target) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : target) h = (h ^ c) * 1099511628211ull;
  // The length runs from 10240 to 20480 bytes, chosen by the target's hash.
  size_t len = 10240 + h % 10241;
  // The PNG signature and the target text lead the body, followed by pseudo-random bytes seeded
  // from the hash; h | 1 keeps the seed non-zero.
  std::string body = "\x89PNG\r\n\x1a\n" + target + "\n";
  uint64_t x = h | 1;
  while (body.size() < len) {  // xorshift64*
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    uint64_t v = x * 2685821657736338717ull;
    for (int i = 0; i < 8 && body.size() < len; ++i) body += static_cast<char>(v >> (8 * i));
  }
  return body;
}

struct TileStandin::Impl {
  httplib::Server svr;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::map<std::string, FaultSpec> faults;        // guarded by mu
  std::optional<FaultSpec> faultForAll;           // guarded by mu
  std::map<std::string, int64_t> counts;          // guarded by mu
  std::map<std::string, httplib::Headers> heads;  // guarded by mu
  int64_t total = 0;                              // guarded by mu
  std::map<Fault, int64_t> served;                // guarded by mu
  std::set<int> clientPorts;                      // guarded by mu
  bool stopping = false;                          // guarded by mu
  std::condition_variable stopCv;                 // signalled when stopping turns true

  // Waits for d or until the stand-in stops; false when it stops.
  bool Pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    // wait_for returns the predicate's value, so Pause is true only when the full time passed
    // without a stop.
    return !stopCv.wait_for(lock, d, [&] { return stopping; });
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::string target = req.target;
    std::optional<FaultSpec> fault;
    {
      std::lock_guard lock(mu);
      // attempt is 0-based: with firstAttempts 2, attempts 0 and 1 get the fault and the third
      // request is served normally.
      int64_t attempt = counts[target]++;
      ++total;
      clientPorts.insert(req.remote_port);
      heads[target] = req.headers;
      auto it = faults.find(target);
      std::optional<FaultSpec> f = it != faults.end() ? std::optional(it->second) : faultForAll;
      if (f && (f->firstAttempts < 0 || attempt < f->firstAttempts)) fault = f;
      // Hop requests are counted under their own target but never as served faults, so a redirect
      // chain counts once.
      if (fault && target.rfind("/_hop/", 0) != 0) ++served[fault->kind];
    }

    // A redirect hop: /_hop/<k><original target>.
    if (target.rfind("/_hop/", 0) == 0) {
      // "/_hop/2/t/1.png" gives k = 2 and original "/t/1.png"; each hop answers 302 to k - 1 until
      // k reaches 0, which serves the original tile.
      size_t slash = target.find('/', 6);
      int k = std::atoi(target.substr(6, slash - 6).c_str());
      std::string original = slash == std::string::npos ? "/" : target.substr(slash);
      if (k > 0) {
        res.status = 302;
        res.set_header("Location", "/_hop/" + std::to_string(k - 1) + original);
        return;
      }
      res.set_content(BodyFor(original), "image/png");
      return;
    }

    std::string body = BodyFor(target);
    if (!fault) {
      res.set_content(body, "image/png");
      return;
    }
    switch (fault->kind) {
      case Fault::kStatus500:
        res.status = 500;
        res.set_content("internal error", "text/plain");
        return;
      case Fault::kNotFound:
        res.status = 404;
        res.set_content("no such tile here", "text/plain");
        return;
      case Fault::kEmptyOk:
        res.status = 200;
        return;
      case Fault::kResetMidBody: {
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), "image/png",
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The first call writes half the body. httplib asks again at
                                   // that offset, and returning false drops the connection short
                                   // of the declared length.
                                   if (offset > 0) return false;  // drop the connection part-way
                                   sink.write(shared->data(), shared->size() / 2);
                                   return true;
                                 });
        return;
      }
      case Fault::kStall:
        Pause(fault->duration);
        res.set_content(body, "image/png");
        return;
      case Fault::kGzip:
        res.set_header("Content-Encoding", "gzip");
        res.set_content(GzipCompress(body), "image/png");
        return;
      case Fault::kDeflate:
        res.set_header("Content-Encoding", "deflate");
        res.set_content(ZlibCompress(body), "image/png");
        return;
      case Fault::kRawDeflate:
        res.set_header("Content-Encoding", "deflate");
        res.set_content(RawDeflateCompress(body), "image/png");
        return;
      case Fault::kRedirect:
        // redirects 1 answers one 302 to /_hop/0<target>, whose request gets the tile; 0 or less
        // serves the tile directly.
        if (fault->redirects <= 0) {
          res.set_content(body, "image/png");
          return;
        }
        res.status = 302;
        res.set_header("Location", "/_hop/" + std::to_string(fault->redirects - 1) + target);
        return;
      case Fault::kTrickle: {
        auto shared = std::make_shared<std::string>(std::move(body));
        // With the default 1000 ms and a 10240-byte body, each call waits 62 ms and writes up to
        // 640 bytes; the last piece may be shorter.
        auto piece = std::chrono::milliseconds(fault->duration / 16);
        size_t step = (shared->size() + 15) / 16;
        res.set_content_provider(shared->size(), "image/png",
                                 [this, shared, piece, step](size_t offset, size_t, httplib::DataSink& sink) {
                                   // A stop during a pause aborts the answer instead of sending
                                   // the rest.
                                   if (!Pause(piece)) return false;
                                   sink.write(shared->data() + offset, std::min(step, shared->size() - offset));
                                   return true;
                                 });
        return;
      }
    }
  }
};

TileStandin::TileStandin() : TileStandin(Options{}) {}

TileStandin::TileStandin(Options options) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  int threads = options.threads;
  // Pool size comes from Options::threads. Keep-alive allows up to 100000 requests per connection
  // and closes idle ones after 2 s, so Connections() reflects reuse.
  impl->svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  impl->svr.set_tcp_nodelay(true);
  impl->svr.set_keep_alive_max_count(100000);
  impl->svr.set_keep_alive_timeout(2);
  impl->svr.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->Serve(req, res); });
  // Binds before the server thread starts so the port is known here. The constructor then spins
  // until is_running, so requests sent right after construction are served.
  impl->port = impl->svr.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->svr.listen_after_bind(); });
  while (!impl->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TileStandin::~TileStandin() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  // Signals before svr.stop(), so Pause calls in stalled or trickling handlers return and the join
  // does not wait for their full duration.
  impl_->stopCv.notify_all();
  impl_->svr.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int TileStandin::Port() const { return impl_->port; }
std::string TileStandin::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void TileStandin::SetFault(const std::string& target, FaultSpec fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults[target] = fault;
}

void TileStandin::SetFaultForAll(FaultSpec fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faultForAll = fault;
}

void TileStandin::ClearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
  impl_->faultForAll.reset();
}

int64_t TileStandin::Requests(const std::string& target) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->counts.find(target);
  return it == impl_->counts.end() ? 0 : it->second;
}

int64_t TileStandin::TotalRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->total;
}

int64_t TileStandin::FaultsServed(Fault kind) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->served.find(kind);
  return it == impl_->served.end() ? 0 : it->second;
}

int64_t TileStandin::Connections() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<int64_t>(impl_->clientPorts.size());
}

httplib::Headers TileStandin::LastHeaders(const std::string& target) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->heads.find(target);
  return it == impl_->heads.end() ? httplib::Headers{} : it->second;
}

}  // namespace vantorix::testsupport
