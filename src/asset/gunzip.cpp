/*
 * Inflates a whole in-memory gzip buffer, which may hold several members back to back. zlib's
 * outcomes become short error texts prefixed with the quoted name. BuildEntry is the shared body
 * of the generated build functions: it inflates the entry's data, reserving its recorded size, and
 * pairs the bytes with the entry's file information.
 */
#include "asset/gunzip.h"

#include <zlib.h>

#include "common/quote.h"

namespace vantorix::asset {

namespace {

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b, 0x08};

}  // namespace

Result<std::string> Gunzip(std::string_view gz, std::string_view name, size_t sizeHint) {
  auto fail = [&](const std::string& reason) {
    return Result<std::string>{std::nullopt, "Read " + common::Quote(name) + ": " + reason};
  };
  // Checks where a member starts. Nothing left is "EOF", and fewer than the 10 bytes of a minimal
  // gzip header is "unexpected EOF". The first three bytes must be the gzip magic followed by
  // deflate as the method. The same check runs for the first member and after each later one.
  auto badHeader = [&](std::string_view rest) -> std::optional<std::string> {
    if (rest.empty()) return "EOF";
    if (rest.size() < 10) return "unexpected EOF";
    for (size_t k = 0; k < sizeof kGzipMagic; ++k) {
      if (static_cast<unsigned char>(rest[k]) != kGzipMagic[k]) return "gzip: invalid header";
    }
    return std::nullopt;
  };
  if (auto why = badHeader(gz)) return fail(*why);

  std::string out;
  out.reserve(sizeHint);
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper rather than a zlib one.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return fail("gzip: cannot start the decoder");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  char chunk[64 * 1024];
  std::string error;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Whatever this call produced is appended before its return code is examined.
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (rc == Z_STREAM_END) {
      // A gzip file may hold several members one after another; anything else after one is bad.
      const std::string_view rest(reinterpret_cast<const char*>(zs.next_in), zs.avail_in);
      if (rest.empty()) break;
      if (auto why = badHeader(rest)) {
        error = *why;
        break;
      }
      // inflateReset keeps the gzip mode and goes on from next_in, so the next member's bytes land
      // in the same output.
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    // All input is used up and no progress is possible, so the stream was cut short.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      error = "unexpected EOF";
    } else if (rc == Z_DATA_ERROR && zs.msg != nullptr &&
               std::string_view(zs.msg) == "incorrect data check") {
      error = "gzip: invalid checksum";
    } else if (rc == Z_DATA_ERROR && zs.msg != nullptr &&
               std::string_view(zs.msg) == "incorrect length check") {
      // A wrong length trailer is reported the same way as a wrong CRC.
      error = "gzip: invalid checksum";
    } else {
      error = std::string("flate: corrupt input: ") + (zs.msg ? zs.msg : "decoder error");
    }
    break;
  }
  // Runs on every path after a successful init, releasing zlib's state before either the error or
  // the bytes are returned.
  inflateEnd(&zs);
  if (!error.empty()) return fail(error);
  return {std::move(out), {}};
}

namespace detail {

Result<asset> BuildEntry(std::string_view name, std::string_view gz, int64_t size, uint32_t mode,
                         int64_t modTime) {
  // A recorded size of zero or less reserves nothing.
  auto bytes = Gunzip(gz, name, size > 0 ? static_cast<size_t>(size) : 0);
  if (!bytes.ok()) return {std::nullopt, std::move(bytes.err)};
  return {asset{std::move(*bytes.value), FileInfo{std::string(name), size, mode, modTime}}, {}};
}

}  // namespace detail

}  // namespace vantorix::asset
