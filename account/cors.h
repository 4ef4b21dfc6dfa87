// CORS for the page's origins: which origins may call, and the headers that say so.
// Pure functions over a constant origin list; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <httplib.h>

namespace vantorix::account {

bool OriginAllowed(const std::vector<std::string>& origins, const std::string& origin);

// Adds Access-Control-Allow-Origin (and Vary) when the request's Origin is allowed; for a
// preflight also the allowed methods and headers. A foreign origin gets no allow header.
void AddCorsHeaders(const std::vector<std::string>& origins, const httplib::Request& req, httplib::Response& res,
                    bool preflight);

}  // namespace vantorix::account
