/*
 * Builds and sends the download report. UdataDowloadInfo puts the HistoryText entry, the size text
 * and the uuid into a Body and posts its JSON through Post to the account server named by
 * Cfg.EmberSvr. SizeText and ShortestNumberText produce the size text. Post runs libcurl's
 * one-time global setup, then uses one easy handle per call, collecting the answer through OnBody.
 * It honours the environment's proxy settings, except for loopback hosts.
 */
#include "common/report.h"

#include <curl/curl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/config.h"
#include "common/local_time.h"

namespace vantorix::common {
namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  // curl_global_init has to run once before handles are made; call_once keeps racing first posts
  // from running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // libcurl aborts a transfer when the callback reports fewer bytes than it was given, so the full
  // count is returned.
  return size * n;
}

// The environment's proxy settings apply to the report as to any ordinary client, but a loopback
// account server is always reached directly.
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      if (std::string(v) == "*") return "*";
      list += ",";
      list += v;
    }
  }
  return list;
}

}  // namespace

std::string Body::ToJson() const {
  // ordered_json keeps insertion order. History goes in as a JSON string, not as a nested object.
  nlohmann::ordered_json j;
  j["history"] = History;
  j["account"] = Account;
  j["uuid"] = UserId;
  return j.dump();
}

std::string ShortestNumberText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return "0";  // negative zero included: a shrunken file has grown by nothing
  // The fewest significant digits that read back as v.
  char buf[64];
  // For 0.1, precision 1 prints "1e-01", which reads back as 0.1, so the loop stops. A value
  // needing all 17 digits leaves the 17-digit text in buf.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string e(buf);
  bool neg = e[0] == '-';
  if (neg) e.erase(0, 1);
  size_t ePos = e.find('e');
  int exp = std::atoi(e.c_str() + ePos + 1);
  std::string digits;
  for (size_t i = 0; i < ePos; ++i) {
    if (e[i] != '.') digits += e[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = neg ? "-" : "";
  // 1234567 has digits "1234567" and exp 6, giving "1.234567e+06". 1e6 gives "1e+06".
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + ex;
  }
  if (exp < 0) {
    // 0.00123 has digits "123" and exp -3, giving "0." followed by two zeros and "123".
    return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  size_t intDigits = static_cast<size_t>(exp) + 1;
  // 999999 has exp 5 and six integer digits, so it prints plainly. 1200 has digits "12" and exp 3,
  // so it is padded to "1200".
  if (digits.size() <= intDigits) return out + digits + std::string(intDigits - digits.size(), '0');
  return out + digits.substr(0, intDigits) + "." + digits.substr(intDigits);
}

std::string SizeText(double sizeAfter, double preSize) {
  // Growth of 3145729 bytes is 3.00000095 MiB, which rounds up to "4". A shrink of under 1 MiB
  // rounds to -0 and prints "0".
  return ShortestNumberText(std::ceil((sizeAfter - preSize) / 1048576.0));
}

std::string HistoryText(std::time_t when, const std::string& size, const std::string& strBase) {
  nlohmann::ordered_json j;
  j[LocalTimeText(when, '_')] = size + "_" + strBase;
  return j.dump();
}

PostResult Post(const std::string& url, const std::string& contentType, const std::string& body,
                std::chrono::milliseconds timeLimit,
                const std::vector<std::pair<std::string, std::string>>& headers) {
  GlobalInitOnce();
  PostResult r;
  CURL* h = curl_easy_init();
  if (h == nullptr) {
    r.Error = "cannot create an HTTP handle";
    return r;
  }
  curl_slist* list = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  std::string noProxy = NoProxyList();
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS data, so body has to stay alive until curl_easy_perform
  // returns, which it does as a parameter.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeLimit.count()));
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.Answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Without this, curl would wait for a "100 Continue" before sending larger bodies.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    r.Error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    r.Answer.clear();
  }
  curl_easy_cleanup(h);
  // The list is freed only after cleanup, because the handle refers to it until then.
  curl_slist_free_all(list);
  return r;
}

bool UdataDowloadInfo(const std::string& uuid, const std::string& size, const std::string& strBase,
                      const std::string& bearerToken, std::chrono::milliseconds timeLimit, std::time_t when) {
  Body b;
  b.History = HistoryText(when != 0 ? when : std::time(nullptr), size, strBase);
  b.Account = size;
  b.UserId = uuid;
  std::vector<std::pair<std::string, std::string>> headers;
  if (!bearerToken.empty()) headers.emplace_back("Authorization", "Bearer " + bearerToken);
  PostResult r = Post(Cfg.EmberSvr + "/v1/map/update", "application/json", b.ToJson(), timeLimit, headers);
  // Ok only means an answer arrived, so an error status from the server still counts as delivered.
  if (!r.Ok()) std::cout << "json send err" << std::endl;
  return r.Ok();
}

}  // namespace vantorix::common
