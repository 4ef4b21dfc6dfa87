// TileStandin: an in-process tile service on 127.0.0.1 (free port) for tests and benchmarks.
// It answers ANY GET target (path + query) with 10-20 KB of bytes derived from that target, so a
// test knows the expected tile from BodyFor(target) alone. Faults can be programmed per target or
// for all targets, for the first N attempts or for good. All methods are thread-safe.
//
//   TileStandin tiles;                                   // listening when the constructor returns
//   std::string url = tiles.BaseUrl() + "/t/1/2/3.png";  // "http://127.0.0.1:<port>/t/1/2/3.png"
//   tiles.SetFault("/t/1/2/3.png", {Fault::kStatus500, 2});  // first two attempts answer 500
//   ... fetch ...
//   EXPECT_EQ(tiles.Requests("/t/1/2/3.png"), 3);
//   EXPECT_EQ(body, TileStandin::BodyFor("/t/1/2/3.png"));
//
// A template for the engine: tiles.BaseUrl() + "/t{x}/{y}/{z}?k=1" style strings work as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

namespace vantorix::testsupport {

enum class Fault {
  kStatus500,     // 500 with a short text body
  kNotFound,      // 404 with a non-empty body
  kEmptyOk,       // 200 with an empty body
  kResetMidBody,  // declares the full length, sends about half, then drops the connection
  kStall,         // holds the answer for `duration` (or until the stand-in stops), then serves it
  kGzip,          // 200, the tile gzip-compressed, Content-Encoding: gzip
  kDeflate,       // 200, the tile zlib-compressed, Content-Encoding: deflate
  kRawDeflate,    // 200, the tile as a raw deflate stream, Content-Encoding: deflate
  kRedirect,      // `redirects` hops of 302 (via /_hop/<k><target>), then the tile
  kTrickle,       // the tile in 16 pieces spread over `duration`
};

struct FaultSpec {
  Fault kind = Fault::kStatus500;
  int64_t firstAttempts = -1;                // attempts of a target that get the fault; -1: every one
  int redirects = 1;                         // kRedirect
  std::chrono::milliseconds duration{1000};  // kStall, kTrickle
};

class TileStandin {
 public:
  struct Options {
    int threads = 64;  // server threads; each kept-alive client connection holds one while open
  };
  TileStandin();
  explicit TileStandin(Options options);
  ~TileStandin();
  TileStandin(const TileStandin&) = delete;
  TileStandin& operator=(const TileStandin&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

  // The bytes a healthy answer to target carries (deterministic, 10-20 KB, incompressible).
  static std::string BodyFor(const std::string& target);

  // A fault for one target (exact path + query as sent), or for every target without its own.
  void SetFault(const std::string& target, FaultSpec fault);
  void SetFaultForAll(FaultSpec fault);
  void ClearFaults();

  // Requests received for target (redirect hops have targets of their own), and in all.
  int64_t Requests(const std::string& target) const;
  int64_t TotalRequests() const;
  // Answers that carried a fault of this kind (a redirect counts once, not per hop).
  int64_t FaultsServed(Fault kind) const;
  // Distinct client connections seen so far (by client port), to check connection reuse.
  int64_t Connections() const;
  // Headers of the last request for target (name lookup is case-insensitive); empty if none.
  httplib::Headers LastHeaders(const std::string& target) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Gzip / zlib / raw-deflate compression of bytes, for tests that build encoded bodies themselves.
std::string GzipCompress(const std::string& data);
std::string ZlibCompress(const std::string& data);
std::string RawDeflateCompress(const std::string& data);

}  // namespace vantorix::testsupport
