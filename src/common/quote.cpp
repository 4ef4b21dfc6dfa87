/*
 * Quote walks the text byte by byte. Named escapes and \xNN handle quotes, backslashes and control
 * bytes. Every other position is checked by Utf8Length, which validates one UTF-8 sequence and
 * returns its length. Valid sequences are copied whole, and each invalid byte is escaped alone
 * before scanning resumes at the next byte.
 */
#include "common/quote.h"

#include <cstdint>
#include <cstdio>

namespace vantorix::common {

namespace {

// Length of the valid UTF-8 sequence that starts at s[i], or 0 if it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t cp = 0;
  // Bytes below 0x80 are single-byte characters; control bytes among them never reach here,
  // because Quote escapes them first.
  if (c < 0x80) return 1;
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start sequences of two, three and four bytes. A
  // stray continuation byte or 0xF8 and above returns 0.
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    // For C3 A9, cp starts at 0x03 and becomes (0x03<<6)|0x29 = 0xE9, which is at least 0x80, so
    // the length is 2.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid text.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  char buf[8];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\a': out += "\\a"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\v': out += "\\v"; ++i; continue;
      default: break;
    }
    // Control bytes without a named escape, and DEL, become \xNN, e.g. 0x1b gives "\x1b".
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    const size_t n = Utf8Length(text, i);
    // The overlong pair C0 80 is escaped one byte at a time, giving "\xc0\x80".
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace vantorix::common
