#include "downloader/tile_client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

#include "downloader/content_decoding.h"

namespace vantorix::downloader {
namespace {

// The headers of a desktop browser opening a page; sent exactly and in this order.
constexpr std::array<const char*, 7> kBrowserHeaders = {
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
    "application/signed-exchange;v=b3;q=0.9",
    "Accept-Encoding: gzip, deflate",
    "Accept-Language: zh,en-US;q=0.9,en;q=0.8,zh-CN;q=0.7",
    "Cache-Control: max-age=0",
    "Connection: Keep-Alive",
    "Upgrade-Insecure-Requests: 1",
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/84.0.4147.125 Safari/537.36",
};

constexpr long kMaxRedirects = 10;
constexpr long kIdleConnectionSeconds = 60;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer collects; the header callback keeps only the last response's encoding, so the
// encoding of a redirect answer never applies to the final body.
struct Transfer {
  std::string body;
  std::string contentEncoding;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->contentEncoding.clear();
  } else if (line.size() > 17 && curl_strnequal(line.data(), "content-encoding:", 17)) {
    std::string_view v = line.substr(17);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    if (!t->contentEncoding.empty()) t->contentEncoding += ", ";
    t->contentEncoding.append(v);
  }
  return size * n;
}

// A URL needs a scheme and a host before any connection is tried (curl would otherwise guess http).
std::string CheckUrl(const std::string& url) {
  if (url.empty()) return "empty URL";
  CURLU* u = curl_url();
  if (u == nullptr) return "out of memory";
  std::string err;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    err = std::string("invalid URL: ") + curl_url_strerror(rc);
  } else {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr || *host == '\0') {
      err = "invalid URL: no host";
    }
    curl_free(host);
  }
  curl_url_cleanup(u);
  return err;
}

}  // namespace

struct TileClient::Impl {
  // Constant after construction.
  long timeLimitMs = 0;
  CURLSH* share = nullptr;
  curl_slist* headers = nullptr;

  // One lock per kind of shared data (DNS cache, TLS sessions).
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  // Idle easy handles; each keeps its own kept-alive connections. A caller takes one for a
  // request and gives it back, so a connection opened by one worker is reused by the next.
  // (Sharing one connection cache between concurrent threads is not supported by libcurl.)
  std::mutex poolMu;
  std::vector<CURL*> idle;  // guarded by poolMu

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->shareLocks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->shareLocks[data].unlock();
  }

  CURL* NewHandle() {
    CURL* h = curl_easy_init();
    if (h == nullptr) return nullptr;
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeLimitMs);
    // No separate connect limit: the request's one limit covers connecting too.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeLimitMs);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Straight to the tile service whatever proxy the environment names.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    // The body is decoded here, not by curl, so the Accept-Encoding header goes out as written.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    return h;
  }

  CURL* Take() {
    {
      std::lock_guard lock(poolMu);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return NewHandle();
  }

  void Give(CURL* h) {
    std::lock_guard lock(poolMu);
    idle.push_back(h);
  }
};

TileClient::TileClient(std::chrono::milliseconds timeLimit) : impl_(std::make_unique<Impl>()) {
  GlobalInitOnce();
  impl_->timeLimitMs = static_cast<long>(timeLimit.count());
  impl_->share = curl_share_init();
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  for (const char* h : kBrowserHeaders) impl_->headers = curl_slist_append(impl_->headers, h);
}

TileClient::~TileClient() {
  for (CURL* h : impl_->idle) curl_easy_cleanup(h);
  curl_share_cleanup(impl_->share);
  curl_slist_free_all(impl_->headers);
}

FetchResult TileClient::Fetch(const std::string& url) {
  FetchResult r;
  if (std::string bad = CheckUrl(url); !bad.empty()) {
    r.Error = bad;
    return r;
  }
  CURL* h = impl_->Take();
  if (h == nullptr) {
    r.Error = "cannot create an HTTP handle";
    return r;
  }
  Transfer t;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  impl_->Give(h);

  if (rc != CURLE_OK) {
    r.Error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return r;
  }
  if (status != 200 || t.body.empty()) {
    r.Error = kEmptyData;
    return r;
  }
  DecodeResult d = DecodeContent(t.contentEncoding, std::move(t.body));
  if (!d.Error.empty()) {
    r.Error = d.Error;
    return r;
  }
  if (d.Body.empty()) {
    r.Error = kEmptyData;
    return r;
  }
  r.Body = std::move(d.Body);
  return r;
}

}  // namespace vantorix::downloader
