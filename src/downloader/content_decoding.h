// Undoing an HTTP content encoding (gzip, deflate) of a fetched body. Pure functions; any thread.
#pragma once

#include <string>

namespace vantorix::downloader {

struct DecodeResult {
  std::string Body;
  std::string Error;  // empty on success
};

// encoding is the Content-Encoding header value (a comma list, applied in order; empty or
// "identity" leaves the body as it is). Unknown codings and damaged data fail.
DecodeResult DecodeContent(const std::string& encoding, std::string body);

}  // namespace vantorix::downloader
