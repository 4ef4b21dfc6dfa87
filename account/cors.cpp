/*
 * Decides whether a request's Origin is in the configured list and sets the CORS answer headers
 * accordingly.
 */
#include "account/cors.h"

#include <algorithm>

namespace vantorix::account {

bool OriginAllowed(const std::vector<std::string>& origins, const std::string& origin) {
  // An empty or missing Origin is never allowed, even if the list contained an empty entry. The
  // match is exact, including scheme and port.
  return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

void AddCorsHeaders(const std::vector<std::string>& origins, const httplib::Request& req, httplib::Response& res,
                    bool preflight) {
  // Answers differ by Origin, so caches must keep them apart.
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  // Vary is already set at this point, so even refused origins get it.
  if (!OriginAllowed(origins, origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  if (preflight) {
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
    // Browsers may cache the preflight answer for 600 seconds.
    res.set_header("Access-Control-Max-Age", "600");
  }
}

}  // namespace vantorix::account
