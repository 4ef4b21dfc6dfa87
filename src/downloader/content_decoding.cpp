#include "downloader/content_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace vantorix::downloader {
namespace {

// A tile is a few KB; anything decoding past this is refused rather than exhausting memory.
constexpr size_t kMaxDecodedBytes = 256u << 20;

// windowBits: 15 + 32 (zlib or gzip, detected), 15 (zlib), -15 (raw deflate).
bool Inflate(const std::string& in, int windowBits, std::string& out, std::string& err) {
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) {
    err = "inflate init failed";
    return false;
  }
  out.clear();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > kMaxDecodedBytes) {
      rc = Z_MEM_ERROR;
      break;
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    err = "content decoding failed: " + std::string(zs.msg != nullptr ? zs.msg : "truncated or damaged data");
    return false;
  }
  return true;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<std::string> Codings(const std::string& header) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= header.size()) {
    size_t j = header.find(',', i);
    if (j == std::string::npos) j = header.size();
    std::string c = header.substr(i, j - i);
    c.erase(0, c.find_first_not_of(" \t"));
    c.erase(c.find_last_not_of(" \t") + 1);
    if (!c.empty()) out.push_back(Lower(c));
    i = j + 1;
  }
  return out;
}

}  // namespace

DecodeResult DecodeContent(const std::string& encoding, std::string body) {
  DecodeResult r;
  std::vector<std::string> codings = Codings(encoding);
  // Codings are listed in the order they were applied, so they are undone from the last.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const std::string& c = *it;
    std::string out;
    std::string err;
    if (c == "identity") continue;
    if (c == "gzip" || c == "x-gzip") {
      if (!Inflate(body, 15 + 32, out, err)) {
        r.Error = err;
        return r;
      }
    } else if (c == "deflate") {
      // "deflate" should be zlib-wrapped, but some servers send a raw stream.
      if (!Inflate(body, 15, out, err) && !Inflate(body, -15, out, err)) {
        r.Error = err;
        return r;
      }
    } else {
      r.Error = "unsupported content encoding: " + c;
      return r;
    }
    body = std::move(out);
  }
  r.Body = std::move(body);
  return r;
}

}  // namespace vantorix::downloader
