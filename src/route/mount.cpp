/*
 * Serves embedded assets over HTTP. ServeMount resolves a path through the MountView, redirects to
 * the canonical slash form, and hands files to ServeFile and directories to their index.html or a
 * generated listing. ServeFile sets the content type and Last-Modified, answers 304 on a fresh
 * If-Modified-Since, and passes byte ranges to AnswerRanges. AnswerRanges builds a single 206
 * part, a multipart body, a 416 or a whole 200.
 */
#include "route/mount.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <vector>

#include "asset/content_type.h"
#include "route/http_date.h"

namespace vantorix::route {

namespace {

void Redirect(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  std::string location = EscapePath(path);
  // The raw query from the request target is carried over, re-escaped, so a redirect keeps the
  // client's parameters.
  if (const size_t q = req.target.find('?'); q != std::string::npos) {
    location += EscapeQuery(std::string_view(req.target).substr(q));
  }
  res.status = 301;
  res.set_header("Location", location);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void ServeListing(httplib::Response& res, const asset::AssetStore& store,
                  const asset::ViewEntry& dir) {
  std::string html =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const std::string& child : dir.children) {  // already sorted by name
    std::string shown = child;
    const std::string full = dir.name.empty() ? child : dir.name + "/" + child;
    // A child that the store opens as a directory gets a trailing slash, so its link lands on the
    // slash form without a further redirect.
    if (store.AssetDir(full).ok()) shown += "/";
    // A name holding ":" would read as a scheme in a relative link.
    std::string href = EscapePath(shown);
    // A file named "a:b" gets the href "./a:b" instead of being read as scheme "a".
    if (shown.find(':') != std::string::npos) href = "./" + href;
    html += "<a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(shown) + "</a>\n";
  }
  html += "</pre>\n";
  res.status = 200;
  res.set_content(html, "text/html; charset=utf-8");
}

std::string Boundary() {
  // There is one generator per thread, seeded once, so concurrent requests need no lock; each
  // boundary is 32 hex digits from two draws.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

struct ByteRange {
  int64_t start;
  int64_t length;
};

std::string ContentRange(const ByteRange& r, int64_t size) {
  // Positions are inclusive: start 0, length 500, size 1000 gives "bytes 0-499/1000".
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

// Answers the satisfiable byte ranges: one as a 206 part, several as multipart/byteranges,
// none as 416.
void AnswerRanges(httplib::Response& res, const httplib::Ranges& ranges, std::string bytes,
                  const std::string& type) {
  const auto size = static_cast<int64_t>(bytes.size());
  std::vector<ByteRange> wanted;
  int64_t total = 0;
  for (const auto& [first, last] : ranges) {
    ByteRange r{};
    // "bytes=-500" on a 300-byte file is clamped to start 0, length 300.
    if (first < 0) {  // suffix: the last `last` bytes
      if (last <= 0) continue;
      const int64_t n = std::min<int64_t>(last, size);
      r = {size - n, n};
    } else {
      if (first >= size) continue;
      // An open or too-large end is clamped to the last byte: "bytes=200-" on 300 bytes gives
      // start 200, length 100.
      const int64_t end = (last < 0 || last >= size) ? size - 1 : last;
      r = {first, end - first + 1};
    }
    if (r.length <= 0) continue;
    wanted.push_back(r);
    total += r.length;
  }
  if (wanted.empty()) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.body.clear();
    return;
  }
  // "0-199,100-299" on a 300-byte file sums to 400, which is more than 300, so the file is
  // answered whole with 200.
  if (total > size) {  // overlapping ranges asking for more than the file: send it whole
    res.status = 200;
    res.set_content(std::move(bytes), type);
    return;
  }
  res.status = 206;
  if (wanted.size() == 1) {
    res.set_header("Content-Range", ContentRange(wanted[0], size));
    res.set_content(bytes.substr(static_cast<size_t>(wanted[0].start),
                                 static_cast<size_t>(wanted[0].length)),
                    type);
    return;
  }
  const std::string boundary = Boundary();
  std::string body;
  for (const ByteRange& r : wanted) {
    body += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: " +
            ContentRange(r, size) + "\r\n\r\n";
    // Parts follow the request's order, neither sorted nor merged.
    body.append(bytes, static_cast<size_t>(r.start), static_cast<size_t>(r.length));
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  res.set_content(std::move(body), "multipart/byteranges; boundary=" + boundary);
}

// Percent-encodes every byte that keep() refuses.
template <typename Keep>
std::string PercentEncode(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low, in upper case: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string EscapePath(std::string_view path) {
  return PercentEncode(path, [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' ||
           c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
  });
}

std::string EscapeQuery(std::string_view query) {
  // Every printable ASCII byte is kept, including "%", so escapes already present in the query
  // pass through unchanged.
  return PercentEncode(query, [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

void ServeFile(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
               std::string_view name, std::string bytes, int64_t modTime) {
  const std::string type = asset::ContentType(name, bytes);
  res.set_header("Accept-Ranges", "bytes");
  if (modTime > 0) {
    res.set_header("Last-Modified", FormatHttpDate(static_cast<std::time_t>(modTime)));
    // If-None-Match takes precedence, so If-Modified-Since is only read when it is absent; an
    // unparseable date is ignored and the file is sent.
    if (req.has_header("If-Modified-Since") && !req.has_header("If-None-Match")) {
      const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
      // Both sides are seconds since the epoch, so equal times count as unchanged and answer 304.
      if (since && modTime <= *since) {
        res.status = 304;
        return;
      }
    }
  }
  if (!ranges.empty()) {
    AnswerRanges(res, ranges, std::move(bytes), type);
    return;
  }
  res.status = 200;
  res.set_content(std::move(bytes), type);
}

void ServeMount(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
                const asset::AssetStore& store, const asset::MountView& view,
                std::string_view rest) {
  using Kind = asset::ViewEntry::Kind;
  asset::ViewEntry entry = view.Open(store, rest);
  if (entry.kind == Kind::NotFound) {
    res.status = 404;
    return;
  }
  const std::string& url = req.path;
  constexpr std::string_view kIndex = "/index.html";
  // A request for ".../index.html" is redirected to its directory: "/docs/index.html" becomes
  // "/docs/", because keeping size minus kIndex.size() plus one characters keeps the slash.
  if (url.size() >= kIndex.size() && url.ends_with(kIndex)) {
    Redirect(req, res, url.substr(0, url.size() - kIndex.size() + 1));
    return;
  }
  const bool slash = url.ends_with('/');
  if (entry.kind == Kind::Dir && !slash) {
    Redirect(req, res, url + "/");
    return;
  }
  if (entry.kind == Kind::File && slash) {
    std::string trimmed = url;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    Redirect(req, res, trimmed);
    return;
  }
  if (entry.kind == Kind::Dir) {
    asset::ViewEntry index = view.Open(store, std::string(rest) + "/index.html");
    if (index.kind == Kind::File) {
      ServeFile(req, res, ranges, index.name, std::move(index.bytes), index.modTime);
      return;
    }
    ServeListing(res, store, entry);
    return;
  }
  ServeFile(req, res, ranges, entry.name, std::move(entry.bytes), entry.modTime);
}

}  // namespace vantorix::route
