/*
 * Picks a content type for an embedded file. A known extension of the last path piece wins; it is
 * lower-cased first, so "app.JS" gives ".js" and the JavaScript type. A name without a listed
 * extension falls back to sniffing its first 512 bytes. The sniffer checks a few image and PDF
 * signatures, then HTML opening tags, then control bytes that mark binary data.
 */
#include "asset/content_type.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vantorix::asset {

namespace {

constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".xml", "text/xml; charset=utf-8"},
    {".pdf", "application/pdf"},
};

// prefix must already be lower-case, since only s is folded, so "<HTML" matches "<html".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// A small content sniffer: the common signatures, then text versus binary.
std::string Sniff(std::string_view content) {
  // Content shorter than 512 bytes is taken whole.
  content = content.substr(0, 512);
  if (content.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (content.starts_with("GIF87a") || content.starts_with("GIF89a")) return "image/gif";
  if (content.starts_with("\xff\xd8\xff")) return "image/jpeg";
  // The explicit length is needed because this signature starts with NUL bytes, which would end a
  // plain C string at once.
  if (content.starts_with(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (content.starts_with("%PDF-")) return "application/pdf";
  std::string_view trimmed = content;
  // Leading whitespace is skipped only for the HTML tags, not for the signatures above.
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) {
    trimmed.remove_prefix(1);
  }
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    if (StartsWithNoCase(trimmed, tag)) return "text/html; charset=utf-8";
  }
  // Tab, line feed, form feed, carriage return and escape (0x09, 0x0A, 0x0C, 0x0D, 0x1B) are left
  // out of these ranges, so text holding them stays text. Any other byte up to 0x1F makes the
  // content binary.
  const bool binary = std::any_of(content.begin(), content.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
  });
  // Empty content holds no binary byte and is reported as plain text.
  return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

}  // namespace

std::string ContentType(std::string_view name, std::string_view content) {
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // The dot is searched only in the last piece, so "a.b/c" has no extension. A name like
  // "archive.tar.gz" yields ".gz", which is not listed and falls through to sniffing.
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) {
    std::string ext(base.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kByExtension) {
      if (ext == e) return std::string(type);
    }
  }
  return Sniff(content);
}

}  // namespace vantorix::asset
