// TileClient fetches tile images over HTTP(S) the way a desktop browser asks for them.
// Thread-safe: one client per DownLoader, shared by all workers; Fetch may run on many threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vantorix::downloader {

// The error text of a fetch that got an answer which is not a tile (final status other than 200,
// or an empty body).
inline constexpr const char* kEmptyData = "数据为空";

struct FetchResult {
  std::string Body;   // the decoded tile bytes; empty on failure
  std::string Error;  // empty on success
  bool Ok() const { return Error.empty(); }
};

class TileClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

  // timeLimit bounds one request as a whole: connecting, redirects, head and body.
  explicit TileClient(std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
  ~TileClient();
  TileClient(const TileClient&) = delete;
  TileClient& operator=(const TileClient&) = delete;

  // One GET of url. Success needs a final status 200 and a non-empty body; a gzip or deflate
  // content encoding is undone so that Body holds the image itself. A URL that is empty or has
  // no scheme fails without any network traffic.
  FetchResult Fetch(const std::string& url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorix::downloader
