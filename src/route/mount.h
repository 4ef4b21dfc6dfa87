// Answers for the embedded files: one file (content type, Last-Modified, If-Modified-Since,
// byte ranges) and a mount over an asset directory (redirects, listings, the fallback file).
// Stateless over a read-only store; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>

#include "asset/asset_store.h"
#include "asset/file_view.h"

namespace vantorix::route {

// Percent-encodes a decoded path for a Location header or a link ("/" kept).
std::string EscapePath(std::string_view path);

// A request's query ("?..." as it came) made fit for a Location header: control characters,
// blanks and non-ASCII bytes are percent-encoded, everything else is kept as the client sent it.
std::string EscapeQuery(std::string_view query);

// Answers a file named name (the name picks the content type) for GET or HEAD. ranges are the
// request's parsed byte ranges (first/last, -1 where open).
void ServeFile(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
               std::string_view name, std::string bytes, int64_t modTime);

// Answers a request under a mount; rest is the path below the mount prefix, beginning with "/".
void ServeMount(const httplib::Request& req, httplib::Response& res, const httplib::Ranges& ranges,
                const asset::AssetStore& store, const asset::MountView& view,
                std::string_view rest);

}  // namespace vantorix::route
